// The pick dialog's frame: its controls, the tiles and their layout, the buttons' states, the
// refresh and the close. The pick, the quick answer, the assignment, the marking and the
// handheld's operations are in TRouletteFormRun.cpp.
#include "TRouletteForm.h"

#include "FormRegistry.h"
#include "ModelLock.h"
#include "StretchLayout.h"
#include "TDmServer.h"
#include "TQuickAnswerState.h"
#include "TStudent.h"
#include "TStudentFrame.h"
#include "WinStatReport.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>

#include <cmath>

int TRouletteForm::GoFrameCount = 0;

namespace {

// Rows the stretched tiles try before they spill below the box.
constexpr int StretchRows = 15;
constexpr int DesignWidth = 1000;
constexpr int BarHeight = 50;
// The scroll box's frame: the tiles' area is this much smaller than its client.
constexpr int BoxFrame = 4;

TBaseDesign Design() {
    TBaseDesign design;
    design.Name = QStringLiteral("RouletteForm");
    design.Caption = QStringLiteral("挑人/抢答");
    design.ClientSize = {1000, 700};
    return design;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    return button;
}

} // namespace

TRouletteForm::TRouletteForm(QObject* owner, TRandom& random) : TBaseForm(Design(), owner), FRandom(random) {
    KeepInSlot(this, RouletteForm);
    PlaceCentred();

    StudentSbox = new QScrollArea(ClientRect);
    StudentSbox->setObjectName(QStringLiteral("StudentSbox"));
    SetStyleLookup(StudentSbox, "framedscrollboxstyle");
    // The stretched tiles fill the visible area; those beyond 16 rows are reached by the wheel.
    StudentSbox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    StudentSbox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    StudentSbox->setWidgetResizable(false);
    StudentSbox->setWidget(new QWidget);
    StudentSbox->widget()->setObjectName(QStringLiteral("StudentSboxContent"));
    StudentSbox->viewport()->installEventFilter(this);

    BtnLayout = new QWidget(ClientRect);
    BtnLayout->setObjectName(QStringLiteral("BtnLayout"));
    NumBox = new QSpinBox(BtnLayout);
    NumBox->setObjectName(QStringLiteral("NumBox"));
    NumBox->setRange(1, 9);
    NumBox->setValue(1);
    QFont font(QStringLiteral("微软雅黑"));
    font.setPixelSize(16);
    NumBox->setFont(font);
    Label1 = new QLabel(QStringLiteral("人"), BtnLayout);
    Label1->setObjectName(QStringLiteral("Label1"));
    RunBtn = Button(BtnLayout, "RunBtn", QStringLiteral("随机挑人"));
    QuickBtn = Button(BtnLayout, "QuickBtn", QStringLiteral("学生抢答"));
    AssignBtn = Button(BtnLayout, "AssignBtn", QStringLiteral("指定回答"));
    TeacherMarkBtn = Button(BtnLayout, "TeacherMarkBtn", QStringLiteral("教师打分"));
    StudentMarkBtn = Button(BtnLayout, "StudentMarkBtn", QStringLiteral("同学打分"));
    CloseBtn = Button(BtnLayout, "CloseBtn", QStringLiteral("关    闭"));
    SetStyleLookup(CloseBtn, "buttonstyle2");
    TeacherMarkBtn->setEnabled(false);
    StudentMarkBtn->setEnabled(false);

    // Over the tiles while the countdown plays.
    GoImg = new QLabel(ClientRect);
    GoImg->setObjectName(QStringLiteral("GoImg"));
    GoImg->setGeometry(208, 84, 580, 444);
    GoImg->setAlignment(Qt::AlignCenter);
    GoImg->setAttribute(Qt::WA_TransparentForMouseEvents);
    GoImg->hide();

    GoTimer = new QTimer(this);
    GoTimer->setObjectName(QStringLiteral("GoTimer"));
    GoTimer->setInterval(67);
    RunTimer = new QTimer(this);
    RunTimer->setObjectName(QStringLiteral("RunTimer"));
    RunTimer->setInterval(200);
    ClientRect->installEventFilter(this);

    std::vector<TStudent*> roster;
    {
        TModelLock lock;
        if (Students)
            for (const auto& entry : *Students)
                roster.push_back(entry.second);
    }
    // Only this thread frees students, so the pointers read above are still good here.
    for (TStudent* student : roster) {
        auto* tile = new TStudentFrame(StudentSbox->widget(), student, false);
        tile->setObjectName(QStringLiteral("RouletteStudentFrame_%1").arg(FTiles.size()));
        tile->OnClick = [this](QObject* sender) { TileClick(static_cast<TStudentFrame*>(sender)); };
        tile->show();
        FTiles.push_back(tile);
    }
    if (!FTiles.empty()) {
        const QSizeF design = DesignSize(FTiles.back());
        FTileWidth = int(design.width());
        FTileHeight = int(design.height());
    }
    {
        // From now on the QUICK handler finds the dialog; no quick answer runs yet.
        TModelLock lock;
        QuickAnswerState.Reset();
        QuickAnswerState.open = true;
        QuickAnswerState.wanted = NumBox->value();
        QuickAnswerState.tiles = roster;
    }

    connect(RunBtn, &QPushButton::clicked, this, [this] { RunBtnClick(RunBtn); });
    connect(QuickBtn, &QPushButton::clicked, this, &TRouletteForm::QuickBtnClick);
    connect(AssignBtn, &QPushButton::clicked, this, &TRouletteForm::AssignBtnClick);
    connect(TeacherMarkBtn, &QPushButton::clicked, this, &TRouletteForm::TeacherMarkBtnClick);
    connect(StudentMarkBtn, &QPushButton::clicked, this, &TRouletteForm::StudentMarkBtnClick);
    connect(CloseBtn, &QPushButton::clicked, this, &TRouletteForm::CloseBtnClick);
    connect(GoTimer, &QTimer::timeout, this, &TRouletteForm::GoTimerTimer);
    connect(RunTimer, &QTimer::timeout, this, &TRouletteForm::RunTimerTimer);
    connect(NumBox, &QSpinBox::valueChanged, this, [](int value) {
        TModelLock lock;
        QuickAnswerState.wanted = value;
    });

    PlaceControls();
    Arrange();
}

TRouletteForm::~TRouletteForm() {
    GoTimer->stop();
    RunTimer->stop();
    bool quickRunning = false;
    {
        TModelLock lock;
        // Running also during the countdown; cleared when the last place was taken.
        quickRunning = QuickAnswerState.open && QuickAnswerState.running;
        QuickAnswerState.Reset();
    }
    // The devices would wait on a quick answer nobody can end: tell them it is over. At the
    // lesson's end the server has stopped and this reaches nobody.
    if (quickRunning && DmServer && !Gone()) DmServer->PushQuickClose();
    FPicks.reset();
    FCandidates.clear();
    if (RouletteForm.data() == this) RouletteForm = nullptr;
}

bool TRouletteForm::Gone() const {
    return RouletteForm.data() != this;
}

void TRouletteForm::PlaceControls() {
    const int w = ClientRect->width();
    const int h = ClientRect->height();
    StudentSbox->setGeometry(10, 10, std::max(0, w - 20), std::max(0, h - 10 - BarHeight));
    BtnLayout->setGeometry(0, h - BarHeight, w, BarHeight);
    // The row keeps its distance to the right edge as one: the count and the buttons never
    // overlap on a wide dialog.
    const int right = w - DesignWidth;
    NumBox->setGeometry(144 + right, 7, 77, 34);
    Label1->setGeometry(224 + right, 13, 25, 22);
    RunBtn->setGeometry(252 + right, 8, 110, 32);
    QuickBtn->setGeometry(372 + right, 8, 110, 32);
    AssignBtn->setGeometry(492 + right, 8, 110, 32);
    TeacherMarkBtn->setGeometry(630 + right, 8, 110, 32);
    StudentMarkBtn->setGeometry(750 + right, 8, 110, 32);
    CloseBtn->setGeometry(870 + right, 8, 110, 32);
}

bool TRouletteForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        if (watched == ClientRect)
            PlaceControls();
        else if (watched == StudentSbox->viewport())
            Arrange();
    }
    return TBaseForm::eventFilter(watched, event);
}

void TRouletteForm::FormResize() {
    TBaseForm::FormResize();
    Arrange();
}

void TRouletteForm::Arrange() {
    QWidget* content = StudentSbox->widget();
    const QSize visible = StudentSbox->viewport()->size();
    const QSizeF area(visible.width() - BoxFrame, visible.height() - BoxFrame);
    const auto grid = StretchGrid(area, QSizeF(FTileWidth, FTileHeight), int(FTiles.size()), StretchRows);
    if (!grid) {
        content->resize(visible);
        return;
    }
    const int rows = (int(FTiles.size()) + grid->Columns - 1) / grid->Columns;
    content->setUpdatesEnabled(false);
    // Tall enough for every row: the ones beyond the area are scrolled to.
    content->resize(visible.width(), std::max(visible.height(), int(std::ceil(grid->Cell.height() * rows))));
    for (std::size_t i = 0; i < FTiles.size(); ++i) {
        FTiles[i]->SetScale(grid->Cell.width() / FTileWidth, grid->Cell.height() / FTileHeight);
        FTiles[i]->move(grid->CellPos(int(i)).toPoint());
    }
    content->setUpdatesEnabled(true);
}

bool TRouletteForm::Picking() const {
    return RunTimer->isActive();
}

void TRouletteForm::UpdateButtons() {
    const bool picking = Picking();
    RunBtn->setText(picking ? QStringLiteral("停    止") : QStringLiteral("随机挑人"));
    RunBtn->setEnabled(!FQuickOpen && !FAssignMode);
    QuickBtn->setText(FQuickOpen ? QStringLiteral("停    止") : QStringLiteral("学生抢答"));
    QuickBtn->setEnabled(!picking && !FAssignMode);
    AssignBtn->setText(FAssignMode ? QStringLiteral("确    定") : QStringLiteral("指定学生回答"));
    AssignBtn->setEnabled(!picking && !FQuickOpen);
    const bool marks = FPicks && !FPicks->empty();
    TeacherMarkBtn->setEnabled(marks);
    StudentMarkBtn->setEnabled(marks);
}

void TRouletteForm::Refresh() {
    if (FRefreshing) return;
    FRefreshing = true;
    setUpdatesEnabled(false);
    const bool closed = TakeQuickWinners();
    for (TStudentFrame* tile : FTiles)
        tile->Refresh();
    UpdateButtons();
    setUpdatesEnabled(true);
    FRefreshing = false;
    // The last place was taken on a device's connection: the handheld sees the end here.
    if (closed) PushTState();
    Q_EMIT Refreshed();
}

void TRouletteForm::BuildCandidates() {
    FCandidates.clear();
    TModelLock lock;
    for (TStudentFrame* tile : FTiles)
        if (const TStudent* student = tile->Student(); student && student->signinTime > 0)
            FCandidates.push_back(tile);
}

void TRouletteForm::DropPicks() {
    if (FPicks)
        for (TStudentFrame* tile : *FPicks)
            tile->SetHighlighted(false);
    FPicks.reset();
}

std::vector<TStudent*> TRouletteForm::StudentsOf(const std::vector<TStudentFrame*>& tiles) {
    Q_ASSERT(ModelLockHeld());
    std::vector<TStudent*> students;
    for (TStudentFrame* tile : tiles)
        if (TStudent* student = tile->Student()) students.push_back(student);
    return students;
}

void TRouletteForm::PushPicked(const std::vector<TStudentFrame*>& tiles) {
    if (!DmServer) return;
    // Held across the push: the students stay the roster's while it queues their frames.
    TModelLock lock;
    DmServer->PushRandom(StudentsOf(tiles));
}

void TRouletteForm::FormShow() {
    TBaseForm::FormShow();
    PushTState();
}

void TRouletteForm::CloseBtnClick() {
    close();
}
