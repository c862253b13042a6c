/*
 * Builds the marking dialog for its two uses and keeps its tiles fitted to the window. Both public
 * constructors lead to one private one, which creates the widgets, opens MarkFormState under the
 * model lock, decides which tabs and controls are usable, then creates and places the tiles. Lists
 * of students and groups are copied out under the lock, and the widgets are built from the copies
 * once it is released. Later size changes come in through FormResize or the event filter and end
 * in the same two layout methods.
 */
#include "TMarkForm.h"

#include "ControlLooks.h"
#include "Fonts.h"
#include "FormRegistry.h"
#include "ModelLock.h"
#include "Named.h"
#include "TAct.h"
#include "TAnswerFrame.h"
#include "TLesson.h"
#include "TMarkFormState.h"
#include "TQuestionContent.h"
#include "TScoreChart.h"
#include "TStudent.h"
#include "TStudentFrame.h"
#include "TTeam.h"
#include "WinStatReport.h"

#include "Communal.pb.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <cmath>

namespace {

TBaseDesign Design() {
    TBaseDesign design;
    design.Name = QStringLiteral("MarkForm");
    design.Caption = QStringLiteral("打分");
    design.ClientSize = {1028, 659};
    return design;
}

// Used as tab indexes, so the order must stay that of the addTab calls in BuildDesign.
enum { ActIndex, StudentIndex, MarkIndex };

} // namespace

// With tiles of 100 x 80 in a box 350 wide there are 3 columns, so tile 4 lands in column 1 of row
// 1, at (100, 80). A tile without width gives the origin and avoids dividing by zero.
QPoint StudentTileSpot(int i, QSize tile, int boxWidth) {
    if (tile.width() <= 0) return {};
    // A box narrower than one tile still shows them, one under the other.
    const int columns = std::max(1, boxWidth / tile.width());
    return {tile.width() * (i % columns), tile.height() * (i / columns)};
}

// Five tiles give ceil(2.24) = 3 columns. On a 902 x 640 tab control with a header of 38 the cells
// are 300 x 200, so tile 4 (column 1, row 1) gets position (302, 202) and size 296 x 196, which
// leaves a gap of 4 between neighbours.
QRect AnswerTileRect(int i, int n, QSize tabControl, int header) {
    if (n <= 0) return {};
    const int columns = std::min(4, int(std::ceil(std::sqrt(double(n)))));
    // Cells are made for as many rows as columns: beyond 16 tiles the rows run off the tab.
    const int cellWidth = (tabControl.width() - 2) / columns;
    const int cellHeight = (tabControl.height() - header - 2) / columns;
    return {(i % columns) * cellWidth + 2, (i / columns) * cellHeight + 2, cellWidth - 4, cellHeight - 4};
}

// content must not be null: the shared constructor takes null as picked-students mode and would
// then read the list, which is null here.
TMarkForm::TMarkForm(QObject* owner, TQuestionContent* content) : TMarkForm(owner, content, nullptr) {}

// The address of the parameter is enough, because the shared constructor copies the list before it
// returns.
TMarkForm::TMarkForm(QObject* owner, std::vector<TStudent*> students)
    : TMarkForm(owner, nullptr, &students) {}

TMarkForm::TMarkForm(QObject* owner, TQuestionContent* content, std::vector<TStudent*>* students)
    : TBaseForm(Design(), owner), FContent(content) {
    BuildDesign();
    PlaceCentred();

    TAct* act = nullptr;
    qint32 score = 0;
    {
        // One lock covers the whole opening, so a thread that takes the lock sees the state either
        // untouched or completely set up, not half filled.
        TModelLock lock;
        MarkFormState.Reset();
        MarkFormState.open = true;
        if (content) {
            act = content->OwnerAct();
            score = content->score;
            MarkFormState.content = content;
            MarkFormState.started = true; // the answer wall has already started it
            MarkFormState.maxScore = score;
        } else {
            FPicked = *students;
            // The state owns a second copy of the list, separate from FPicked.
            MarkFormState.students = std::make_unique<std::vector<TStudent*>>(FPicked);
            // Reads the 5 that BuildDesign put in the box, one reason why BuildDesign has to run
            // first.
            MarkFormState.maxScore = MaxScoreBox->value();
        }
    }
    if (content) {
        const bool groups = act && act->groupMode > 0;
        // Outside a group activity only the student tab remains, and no answer tiles are made.
        MainTc->setTabVisible(ActIndex, groups);
        MainTc->setTabVisible(MarkIndex, groups);
        // Disabling the button also makes Running() true from the start in answer mode.
        RunBtn->setEnabled(false);
        MaxScoreBox->setEnabled(false);
        if (groups) {
            MarkChart->SetRange(0, score);
            CreateAnswerFrames();
            MaxScoreBox->setValue(score);
        }
    } else {
        // The tabs appear when the teacher starts the marking.
        for (int i : {ActIndex, StudentIndex, MarkIndex})
            MainTc->setTabVisible(i, false);
    }
    CreateStudentFrames();
    FormResize();
    RunBtn->setText(QStringLiteral("开始"));
    int signedIn = 0;
    {
        TModelLock lock;
        for (TStudentFrame* tile : FStudentFrames)
            if (const TStudent* student = tile->Student(); student && student->signinTime > 0) ++signedIn;
    }
    CounterLabel->setText(QString::asprintf("提交: %3d  签到: %3d  总计: %3d", 0, signedIn, FRosterSize));
    // Connected last, so that choosing and hiding tabs during construction does not reach
    // TabChanged.
    connect(MainTc, &QTabWidget::currentChanged, this, &TMarkForm::TabChanged);
}

TMarkForm::~TMarkForm() {
    // Gone without its close (its owner went first): the devices' marks go nowhere now.
    if (!FClosed) {
        TModelLock lock;
        MarkFormState.Reset();
    }
}

void TMarkForm::BuildDesign() {
    auto* client = new QVBoxLayout(ClientRect);
    client->setContentsMargins(10, 10, 10, 0);
    client->setSpacing(0);

    MainTc = Named(new QTabWidget(ClientRect), "MainTc");
    MainTc->setDocumentMode(true);
    MainTc->tabBar()->setFont(PixelFont(16));
    ActTab = Named(new QWidget(), "ActTab");
    StudentTab = Named(new QWidget(), "StudentTab");
    MarkTab = Named(new QWidget(), "MarkTab");
    MainTc->addTab(ActTab, QStringLiteral("答复内容"));
    MainTc->addTab(StudentTab, QStringLiteral("提交明细"));
    MainTc->addTab(MarkTab, QStringLiteral("得分统计"));
    client->addWidget(MainTc, 1);

    auto* students = new QVBoxLayout(StudentTab);
    students->setContentsMargins(0, 0, 0, 0);
    students->setSpacing(0);
    CounterLabel = Named(new QLabel(StudentTab), "CounterLabel");
    CounterLabel->setFixedHeight(32);
    CounterLabel->setFont(PixelFont(18));
    SetFontColor(CounterLabel, Qt::blue);
    CounterLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    CounterLabel->setWordWrap(false);
    students->addWidget(CounterLabel);
    MarkSbox = Named(new QScrollArea(StudentTab), "MarkSbox");
    SetStyleLookup(MarkSbox, "framedscrollboxstyle");
    // LayTileBox sets the size of the content widget itself; a resizable scroll area would
    // override it.
    MarkSbox->setWidgetResizable(false);
    FStudentBox = Named(new QWidget(), "MarkSboxContent");
    MarkSbox->setWidget(FStudentBox);
    students->addWidget(MarkSbox, 1);

    auto* chart = new QVBoxLayout(MarkTab);
    chart->setContentsMargins(0, 0, 0, 0);
    MarkChart = Named(new TScoreChart(MarkTab), "MarkChart");
    chart->addWidget(MarkChart);

    Layout2 = Named(new QWidget(ClientRect), "Layout2");
    Layout2->setFixedHeight(48);
    auto* bar = new QHBoxLayout(Layout2);
    bar->setContentsMargins(0, 8, 0, 8);
    bar->addStretch(1);
    Label1 = Named(new QLabel(QStringLiteral("最高分值："), Layout2), "Label1");
    Label1->setFont(PixelFont(16));
    bar->addWidget(Label1);
    MaxScoreBox = Named(new QSpinBox(Layout2), "MaxScoreBox");
    MaxScoreBox->setRange(0, 99);
    MaxScoreBox->setValue(5);
    MaxScoreBox->setFixedSize(80, 32);
    bar->addWidget(MaxScoreBox);
    bar->addSpacing(10);
    RunBtn = DialogButton(Layout2, "RunBtn", QStringLiteral("开    始"), QSize(110, 32));
    bar->addWidget(RunBtn);
    bar->addSpacing(10);
    CloseBtn =
        DialogButton(Layout2, "CloseBtn", QStringLiteral("关    闭"), QSize(110, 32), TButtonStyle::Second);
    bar->addWidget(CloseBtn);
    client->addWidget(Layout2);

    MainTc->setCurrentIndex(StudentIndex);
    // The filters go in after the widgets are built, since eventFilter compares against MarkSbox
    // and MainTc.
    MarkSbox->viewport()->installEventFilter(this);
    MainTc->installEventFilter(this);
    MainTc->tabBar()->installEventFilter(this);
    connect(RunBtn, &QPushButton::clicked, this, &TMarkForm::RunBtnClick);
    connect(CloseBtn, &QPushButton::clicked, this, &TMarkForm::CloseBtnClick);
}

void TMarkForm::CreateStudentFrames() {
    std::vector<TStudent*> roster;
    {
        TModelLock lock;
        if (Students)
            for (const auto& [account, student] : *Students)
                roster.push_back(student);
    }
    // The roster lives until the lesson ends, which closes this dialog first.
    FRosterSize = int(roster.size());
    for (int i = 0; i < int(roster.size()); ++i) {
        auto* tile = new TStudentFrame(FStudentBox, roster[std::size_t(i)], false);
        Named(tile, QStringLiteral("StudentFrame_%1").arg(i));
        tile->show();
        FStudentFrames.push_back(tile);
    }
}

// For answer mode only, as it reads FContent without a check. An activity without teams, or
// content without an activity, leaves FAnswerFrames empty, which LayAnswerTiles accepts.
void TMarkForm::CreateAnswerFrames() {
    TAct* act = nullptr;
    bool groupTiles = false;
    std::vector<qint32> groups;
    std::vector<TStudent*> roster;
    {
        TModelLock lock;
        act = FContent->OwnerAct();
        if (!act) return;
        // Either condition gives one tile per group; otherwise there is one per student. With 30
        // students in 6 groups that means 6 tiles or 30.
        groupTiles = act->groupMode == 1 || (act->content && act->content->contentType == omx3::GROUP_WORK);
        if (groupTiles) {
            if (act->lesson && act->lesson->teams)
                for (const auto& [id, team] : *act->lesson->teams)
                    groups.push_back(id);
        } else if (Students) {
            for (const auto& [account, student] : *Students)
                roster.push_back(student);
        }
    }
    const int n = groupTiles ? int(groups.size()) : int(roster.size());
    for (int i = 0; i < n; ++i) {
        auto* tile = groupTiles ? new TAnswerFrame(ActTab, groups[std::size_t(i)], act, FContent)
                                : new TAnswerFrame(ActTab, roster[std::size_t(i)], act, FContent, false);
        Named(tile, QStringLiteral("AnswerFrame_%1").arg(i));
        tile->show();
        FAnswerFrames.push_back(tile);
    }
    for (TAnswerFrame* tile : FAnswerFrames)
        tile->Refresh();
}

void TMarkForm::FormResize() {
    TBaseForm::FormResize();
    LayStudentTiles();
    LayAnswerTiles();
}

// The viewport's width leaves out a scroll bar that takes up room, so the last column is not
// placed beneath it.
void TMarkForm::LayStudentTiles() {
    LayTileBox(FStudentBox, FStudentFrames, MarkSbox->viewport()->width());
}

void TMarkForm::LayAnswerTiles() {
    if (FAnswerFrames.empty()) return;
    const int n = int(FAnswerFrames.size());
    // Cells are measured from MainTc, not ActTab, so the result does not depend on the page's own
    // size while another tab is in front.
    const int header = MainTc->tabBar()->height();
    ActTab->setUpdatesEnabled(false);
    for (int i = 0; i < n; ++i) {
        TAnswerFrame* tile = FAnswerFrames[std::size_t(i)];
        const QRect place = AnswerTileRect(i, n, MainTc->size(), header);
        // Width and height scale separately: a 200 x 100 design in a 296 x 196 cell gets 1.48 and
        // 1.96. On a very small tab the cell size can reach zero or less, and the tile then keeps
        // its previous scale.
        const QSizeF design = DesignSize(tile);
        if (design.width() > 0 && design.height() > 0 && place.width() > 0 && place.height() > 0)
            tile->SetScale(place.width() / design.width(), place.height() / design.height());
        // Comes after SetScale so that the grid cell has the last word on the tile's rectangle.
        tile->setGeometry(place);
    }
    ActTab->setUpdatesEnabled(true);
}

// Catches size changes of the inner widgets that need not come with a resize of the dialog, such
// as a scroll bar narrowing the viewport. The event is only observed and still goes on to the base
// class.
bool TMarkForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        if (watched == MarkSbox->viewport()) LayStudentTiles();
        if (watched == MainTc || watched == MainTc->tabBar()) LayAnswerTiles();
    }
    return TBaseForm::eventFilter(watched, event);
}

void TMarkForm::FormShow() {
    TBaseForm::FormShow();
    PushTState();
}

void TMarkForm::TabChanged(int) {
    // The handheld reads the tab with its next report.
    RefreshWinStat();
}

// The button is the only record read here, so disabling it, or a widget that contains it, for some
// other reason would also count as running.
bool TMarkForm::Running() const {
    return !RunBtn->isEnabled();
}
