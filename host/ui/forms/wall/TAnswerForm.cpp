// The wall itself: its design, its tiles, the coalesced rebuild, the order, the two views and
// the selection. The commands are in TAnswerFormCommands.cpp, the handheld's side in
// TAnswerFormRemote.cpp.
#include "TAnswerForm.h"

#include "ControlLooks.h"
#include "Fonts.h"
#include "FormRegistry.h"
#include "Named.h"
#include "TAct.h"
#include "TAnswer.h"
#include "TAnswerFrame.h"
#include "TCollectionContent.h"
#include "TDataResource.h"
#include "TLesson.h"
#include "TOptionQuestionContent.h"
#include "TReplyQuestionContent.h"
#include "TStudent.h"
#include "TTeam.h"
#include "TTileWall.h"
#include "WinStatReport.h"

#include "Communal.pb.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// The bars' design width (the form's 1095 less the frame): controls anchored right keep their
// distance from this edge.
constexpr int BarWidth = 1085;
// Below this client width (or minimised) the tiles stay where they are.
constexpr int MinLayoutWidth = 621;
constexpr int RefreshDelayMs = 100;
constexpr int DesignTileWidth = 211;
constexpr int DesignTileHeight = 197;
// A later pass makes tiles for this long, well inside a frame.
constexpr qint64 BuildPassNs = 4'000'000;

// These texts both fill OrderCbox and let TrimOrders find the item to remove, so the two uses must
// stay the same string.
const QString CorrectFirstItem = QStringLiteral("答题顺序[正确在前]");
const QString AnswerTimeItem = QStringLiteral("答题顺序");
const QString SignInItem = QStringLiteral("签到排序");

TBaseDesign Design() {
    TBaseDesign design;
    design.Name = QStringLiteral("AnswerForm");
    design.Caption = QStringLiteral("答案");
    design.ClientSize = {1095, 700};
    return design;
}

// The current lesson's activity of that number; the UI thread frees activities, so the
// pointer stays good for the constructor that takes it.
TAct* LessonActOf(qint32 number) {
    // The list may hold null entries, hence the test on act. Without a lesson or a match the
    // result is null, and the wall opens without an activity.
    TModelLock lock;
    if (!CurrentLesson) return nullptr;
    for (const auto& act : CurrentLesson->acts)
        if (act && act->seq == number) return act.get();
    return nullptr;
}

// Counts as submitted: a choice's flags, or an open question's file or text ("0" is none).
bool Given(const QString& value) {
    return !value.isEmpty() && value != QStringLiteral("0");
}
// Reads model data, so the caller holds the model lock, as Snapshot does. An open answer counts
// with a file name or a text, a choice by its flags alone; a missing answer or one without data
// does not count.
bool Submitted(const TAnswer* answer, bool choice) {
    const TDataResource* data = answer ? answer->answerData.get() : nullptr;
    if (!data) return false;
    if (choice) return Given(data->data);
    return Given(data->fileName) || Given(data->data);
}

} // namespace

// Plain values, so the widgets can be set after the lock is released. The defaults describe a wall
// whose activity is gone: Alive stays false, which hides the end button and the remaining time.
struct TAnswerForm::TActView {
    bool Alive = false;
    qint32 Status = 0;
    qint32 GroupMode = 0;
    qint32 LimitTime = 0;
    qint32 Remain = -1;
    bool ExtendReply = false;
};

// The delegated constructor takes the number from the activity it was given. It is set again here
// so that the wall keeps the number asked for even when the lesson has no such activity.
TAnswerForm::TAnswerForm(qint32 actNumber, QObject* owner) : TAnswerForm(owner, LessonActOf(actNumber)) {
    FActNumber = actNumber;
}

// The order of the steps matters: BuildDesign makes the widgets that the later steps write to, the
// references must be filled before SetUpButtons, CreateTiles and TrimOrders read them, and
// FBuildTimer must exist before CreateTiles, which may start it.
TAnswerForm::TAnswerForm(QObject* owner, TAct* act, TContent* content)
    : TRegistryForm(AnswerForm, Design(), owner), FCollator(QLocale()) {
    FCollator.setCaseSensitivity(Qt::CaseSensitive);
    PlaceCentred();
    BuildDesign();
    {
        TModelLock lock;
        if (act) {
            FHasAct = true;
            FActNumber = act->seq;
            FAct = TModelRef<TAct>(act);
            if (!content) content = act->content.get();
            // Group work gets a tile per group whatever the activity's group mode is.
            FGroupTiles = act->groupMode == 1 || (content && content->contentType == omx3::GROUP_WORK);
        }
        FContent = TModelRef<TContent>(content);
        FOptionQuestion = TModelRef<TOptionQuestionContent>(content ? content->AsChoice() : nullptr);
        FReplyQuestion = TModelRef<TReplyQuestionContent>(content ? content->AsReply() : nullptr);
        FPaper = TModelRef<TPaperContent>(content ? content->AsPaper() : nullptr);
        FGroupwork = TModelRef<TGroupworkContent>(content ? content->AsGroupwork() : nullptr);
    }
    SetUpButtons();
    FBuildTimer = new QTimer(this);
    FBuildTimer->setSingleShot(true);
    FBuildTimer->setInterval(0);
    connect(FBuildTimer, &QTimer::timeout, this, &TAnswerForm::BuildTilesPass);
    // A scroll before the later passes are done finds every tile made.
    connect(AnswerSbox->verticalScrollBar(), &QScrollBar::valueChanged, this, &TAnswerForm::BuildAllTiles);
    CreateTiles();
    TrimOrders();

    FRefreshTimer = new QTimer(this);
    FRefreshTimer->setSingleShot(true);
    FRefreshTimer->setInterval(RefreshDelayMs);
    connect(FRefreshTimer, &QTimer::timeout, this, &TAnswerForm::RefreshTiles);

    // Connected only after TrimOrders: removing items and setting the index there would otherwise
    // run OrderCboxChange, with its sort and layout, on a wall still being set up.
    connect(OrderCbox, &QComboBox::currentIndexChanged, this, &TAnswerForm::OrderCboxChange);
    connect(StretchImg, &TIconImage::Click, this, &TAnswerForm::StretchImgClick);
    connect(TileImg, &TIconImage::Click, this, &TAnswerForm::TileImgClick);
    connect(CloseBtn, &QPushButton::clicked, this, [this] { CloseBtnClick(CloseBtn); });
    connect(ExitBtn, &QPushButton::clicked, this, &TAnswerForm::ExitBtnClick);
    connect(MarkBtn, &QPushButton::clicked, this, [this] { MarkBtnClick(MarkBtn); });
    connect(TeacherMarkBtn, &QPushButton::clicked, this, [this] { TeacherMarkBtnClick(TeacherMarkBtn); });
    connect(ShowBtn, &QPushButton::clicked, this, &TAnswerForm::ShowBtnClick);
    connect(ChartBtn, &QPushButton::clicked, this, &TAnswerForm::ChartBtnClick);
    connect(RemainTimeTimer, &QTimer::timeout, this, &TAnswerForm::RemainTimeTimerTimer);
    PlaceBars();
}

TAnswerForm::~TAnswerForm() {
    // Nothing reaches the wall through its slot from here on: the timer's rebuild, the main
    // window's requests and the handheld all test it.
    if (AnswerForm.data() == this) AnswerForm = nullptr;
    FRefreshTimer->stop();
    FBuildTimer->stop();
    RemainTimeTimer->stop();
    // A worker only queues pushes under the model lock, which this thread does not hold.
    for (omx::platform::TWorker& worker : FMarkWorkers)
        worker.Join();
}

void TAnswerForm::BuildDesign() {
    Layout1 = TTileWall::Bar(ClientRect, "Layout1");
    CntLabel = Named(new QLabel(QStringLiteral("已到18人 未到22人"), Layout1), "CntLabel");
    CntLabel->setFont(PixelFont(16));
    CntLabel->setAlignment(Qt::AlignCenter);
    RemainTimeLabel = Named(new QLabel(QStringLiteral("限时：30"), Layout1), "RemainTimeLabel");
    RemainTimeLabel->setFont(PixelFont(16));
    SetFontColor(RemainTimeLabel, Qt::blue);
    RemainTimeLabel->setWordWrap(false);
    OrderCbox = Named(new QComboBox(Layout1), "OrderCbox");
    // The item's position selects the order, since CompareTiles passes on the current index.
    // TrimOrders takes items off the end only (the last one, or the last three), so those left
    // keep their index; a new item in between would shift the orders after it.
    OrderCbox->addItems({QStringLiteral("学号/组号排序"), SignInItem, AnswerTimeItem, CorrectFirstItem});
    OrderCbox->setCurrentIndex(0);
    StretchImg = Named(new TIconImage(Layout1, 1), "StretchImg");
    TileImg = Named(new TIconImage(Layout1, 10000), "TileImg");
    for (TIconImage* image : {StretchImg, TileImg}) {
        image->setCursor(Qt::PointingHandCursor);
        UseToggleIcon(image);
    }

    // The callback may ask for a layout at any later time; LayOut itself decides whether there is
    // anything to do.
    FWall = std::make_unique<TTileWall>(ClientRect, QStringLiteral("AnswerSbox"), FTileView,
                                        [this] { LayOut(); });
    FWall->SetTileSize({DesignTileWidth, DesignTileHeight});
    AnswerSbox = FWall->Box();

    Layout2 = TTileWall::Bar(ClientRect, "Layout2");
    const QSize buttonSize(110, 30);
    ShowBtn = DialogButton(Layout2, "ShowBtn", QStringLiteral("放大显示"), buttonSize);
    ShowBtn->setEnabled(false);
    MarkBtn = DialogButton(Layout2, "MarkBtn", QStringLiteral("同学打分"), buttonSize);
    MarkBtn->setEnabled(false);
    TeacherMarkBtn = DialogButton(Layout2, "TeacherMarkBtn", QStringLiteral("教师打分"), buttonSize);
    TeacherMarkBtn->setEnabled(false);
    ChartBtn = DialogButton(Layout2, "ChartBtn", QStringLiteral("答题统计"), buttonSize);
    CloseBtn = DialogButton(Layout2, "CloseBtn", QStringLiteral("结    束"), buttonSize);
    ExitBtn = DialogButton(Layout2, "ExitBtn", QStringLiteral("关    闭"), buttonSize, TButtonStyle::Second);
    FWall->Stack(ClientRect, Layout1, Layout2, this);

    RemainTimeTimer = Named(new QTimer(this), "RemainTimeTimer");
    RemainTimeTimer->setInterval(100);
}

// Controls on the right are placed by their distance from the right edge. In a bar 1200 wide
// OrderCbox lands at 1200 - (1085 - 848) = 963, still 237 from the edge; the counter stays centred
// and the time stays at the left.
void TAnswerForm::PlaceBars() {
    const int w1 = Layout1->width();
    CntLabel->setGeometry((w1 - 315) / 2, 0, 315, 48);
    RemainTimeLabel->setGeometry(10, 11, 125, 25);
    OrderCbox->setGeometry(w1 - (BarWidth - 848), 10, 140, 32);
    StretchImg->setGeometry(w1 - (BarWidth - 1010), 10, 30, 30);
    TileImg->setGeometry(w1 - (BarWidth - 1048), 10, 30, 30);
    const int w2 = Layout2->width();
    const std::pair<QPushButton*, int> buttons[] = {{ShowBtn, 316},  {MarkBtn, 436},  {TeacherMarkBtn, 556},
                                                    {ChartBtn, 723}, {CloseBtn, 844}, {ExitBtn, 965}};
    for (const auto& [b, x] : buttons)
        b->move(w2 - (BarWidth - x), 8);
}

// Copies everything in one hold of the lock, so the status and the remaining seconds belong
// together. When the activity is gone the defaults come back.
TAnswerForm::TActView TAnswerForm::ReadAct() const {
    TActView view;
    TModelLock lock;
    const TAct* act = FAct.Get();
    if (!act) return view;
    view.Alive = true;
    view.Status = act->GetStatus();
    view.GroupMode = act->groupMode;
    view.LimitTime = act->limitTime;
    view.Remain = act->GetRemainSeconds();
    view.ExtendReply = act->extendReply;
    return view;
}

// A running activity can be ended. One that no longer runs gets the switch for delayed submission
// instead, named after what a click would do now.
QString TAnswerForm::WantedCloseCaption(const TActView& view) const {
    if (view.Status == omx3::AS_ACTIVE) return QStringLiteral("结束答题");
    return view.ExtendReply ? QStringLiteral("停止延迟答题") : QStringLiteral("开启延迟答题");
}

// The label shows only for a running activity with a limit. At 0 seconds it stays visible with its
// last value, but the timer stops, so nothing ticks on after the time is up.
void TAnswerForm::ShowTime(const TActView& view) {
    const bool timed = view.Alive && view.Status == omx3::AS_ACTIVE && view.LimitTime > 0;
    RemainTimeLabel->setVisible(timed);
    if (timed) RemainTimeLabel->setText(QStringLiteral("限时: %1").arg(view.Remain));
    if (timed && view.Remain > 0)
        RemainTimeTimer->start();
    else
        RemainTimeTimer->stop();
}

// The question's facts are copied under the lock and the buttons set after it. Both marking
// buttons need a running activity and an open question with a score above 0.
void TAnswerForm::SetUpButtons() {
    bool option = false, reply = false, belowVersion = false;
    qint32 replyScore = 0;
    {
        TModelLock lock;
        option = FOptionQuestion.Get() != nullptr;
        if (const TReplyQuestionContent* question = FReplyQuestion.Get()) {
            reply = true;
            replyScore = question->score;
        }
        belowVersion = HasSignedInStudentBelowVersion(1);
    }
    const TActView view = ReadAct();
    const bool running = view.Alive && view.Status == omx3::AS_ACTIVE;
    const bool grouped = view.GroupMode > 0;
    // Only a choice question has options to chart.
    ChartBtn->setEnabled(option);
    // Old clients cannot mark one another's answers; marking groups they can.
    MarkBtn->setEnabled(running && reply && replyScore > 0 && (grouped || !belowVersion));
    MarkBtn->setText(grouped ? QStringLiteral("同学打分") : QStringLiteral("同学互评"));
    // Teacher scoring is offered for grouped activities only, whereas MarkBtn also serves
    // individual ones.
    TeacherMarkBtn->setEnabled(running && reply && replyScore > 0 && grouped);
    CloseBtn->setVisible(view.Alive);
    if (view.Alive) CloseBtn->setText(WantedCloseCaption(view));
    ShowTime(view);
}

// Numbers and pointers are collected under the model lock, and the tiles are made after its
// release. Group tiles are all made here; student tiles only as far as the dialog can show them,
// the rest being left to BuildTilesPass.
void TAnswerForm::CreateTiles() {
    if (!FHasAct) return;
    std::vector<qint32> groups;
    std::vector<std::pair<QString, TStudent*>> students;
    TAct* act = nullptr;
    TContent* content = nullptr;
    {
        TModelLock lock;
        act = FAct.Get();
        content = FContent.Get();
        if (!act) return;
        if (FGroupTiles) {
            if (act->lesson && act->lesson->teams)
                for (const auto& [number, team] : *act->lesson->teams)
                    groups.push_back(number);
        } else if (Students) {
            for (const auto& [number, student] : *Students)
                students.emplace_back(number, student);
        }
    }
    try {
        for (qint32 group : groups) {
            auto* tile = Named(new TAnswerFrame(AnswerSbox->widget(), group, act, content),
                               QStringLiteral("AnswerFrame_%1").arg(FTiles.size()));
            tile->OnClick = [this](QObject* sender) { TileClick(sender); };
            tile->OnDblClick = [this](QObject* sender) { TileDblClick(sender); };
            FWall->ShowWhenInView(tile);
            FTiles.push_back(tile);
            tile->Refresh();
        }
        // Each tile shows its answer from the start, and its picture's decode starts while the
        // rest are made and the wall is shown. The open makes as many as the dialog shows at its
        // size now (the layout makes any more its visible area needs); later passes make the
        // others (BuildSomeTiles).
        const int inView = (width() / DesignTileWidth + 1) * (height() / DesignTileHeight + 1);
        for (const auto& [number, student] : students) {
            // A form of 1095 x 700 gives (5 + 1) x (3 + 1) = 24 tiles. With 40 students the loop
            // stops there, FUnbuilt becomes 16, and the timer starts the first later pass.
            if (int(FTiles.size()) >= inView) {
                FUnbuilt = int(students.size()) - int(FTileByStudent.size());
                FBuildTimer->start();
                break;
            }
            if (TAnswerFrame* tile = AddStudentTile(student, number)) tile->Refresh();
        }
    } catch (const std::runtime_error&) {
        // A content no tile can show (a material): the wall stays empty.
        FUnbuilt = 0;
        FBuildTimer->stop();
    }
    FWall->TakeTileSize(FTiles);
}

// Each call looks up afresh which students lack a tile, so it can follow any earlier pass, rebuild
// or scroll without making a tile twice, and it picks up students who joined in between. Group
// walls return at once because CreateTiles made all their tiles.
bool TAnswerForm::BuildSomeTiles(qint64 budgetNs, std::size_t upTo) {
    if (!FHasAct || FGroupTiles) return false;
    QElapsedTimer pass;
    pass.start();
    std::vector<std::pair<QString, TStudent*>> missing;
    {
        TModelLock lock;
        if (FAct.Get() && Students)
            for (const auto& [number, student] : *Students)
                if (!FTileByStudent.count(number)) missing.emplace_back(number, student);
    }
    bool built = false;
    std::size_t done = 0;
    try {
        // The time is tested before each tile, not during one, so a pass can overrun its budget by
        // the last tile it began.
        for (; done < missing.size() && FTiles.size() < upTo &&
               (budgetNs < 0 || pass.nsecsElapsed() < budgetNs);
             ++done) {
            TAnswerFrame* tile = AddStudentTile(missing[done].second, missing[done].first);
            // The activity has gone. The next call then finds no missing students and sets
            // FUnbuilt to 0, which ends the passes.
            if (!tile) break;
            tile->Refresh();
            built = true;
        }
    } catch (const std::runtime_error&) {
        // A content no tile can show would fail again for each student. Counting all as done
        // brings FUnbuilt to 0, so BuildTilesPass asks for no further pass.
        done = missing.size();
    }
    // With 30 students missing and 8 tiles made, 22 are left.
    FUnbuilt = int(missing.size() - std::min(done, missing.size()));
    // New tiles need placing although the visible size has not changed, and LayOut would otherwise
    // return early.
    if (built) FLayoutForced = true;
    return built;
}

// Runs on every move of the scroll bar, so the usual case must cost nothing. FUnbuilt is already 0
// when LayOut runs, and a scroll position moved by that layout comes back here and returns at
// once.
void TAnswerForm::BuildAllTiles() {
    if (FUnbuilt == 0) return;
    FBuildTimer->stop();
    if (BuildSomeTiles(-1)) LayOut();
}

// The timer is started again for each pass instead of looping here, so that the event loop handles
// input and painting between passes.
void TAnswerForm::BuildTilesPass() {
    if (AnswerForm.data() != this) return;
    if (BuildSomeTiles(BuildPassNs)) LayOut();
    if (FUnbuilt > 0) FBuildTimer->start();
}

// Gives null when the activity has gone, and lets the std::runtime_error of a content no tile can
// show pass to the caller. The tile is not drawn yet: the caller calls Refresh, or RefreshTiles
// does so for the whole wall.
TAnswerFrame* TAnswerForm::AddStudentTile(TStudent* student, const QString& number) {
    TAct* act = nullptr;
    TContent* content = nullptr;
    {
        TModelLock lock;
        act = FAct.Get();
        content = FContent.Get();
    }
    if (!act) return nullptr;
    auto* tile = Named(new TAnswerFrame(AnswerSbox->widget(), student, act, content, true),
                       QStringLiteral("AnswerFrame_%1").arg(FTiles.size()));
    tile->OnClick = [this](QObject* sender) { TileClick(sender); };
    tile->OnDblClick = [this](QObject* sender) { TileDblClick(sender); };
    // Styled and painted once in view: the open costs the tiles it shows, the rest come in later
    // passes (or as a scroll reaches them).
    FWall->ShowWhenInView(tile);
    // Recorded only once the tile exists. If its constructor throws, neither container holds an
    // entry for the student.
    FTileByStudent[number] = tile;
    FTiles.push_back(tile);
    return tile;
}

// Drops the orders that cannot apply: correct answers first needs a choice question with a correct
// answer, and a paper or group work keeps the number order alone. A missing item is skipped, so
// removing it twice does no harm.
void TAnswerForm::TrimOrders() {
    bool choice = false, correct = false, open = false, collection = false;
    {
        TModelLock lock;
        if (const TOptionQuestionContent* question = FOptionQuestion.Get()) {
            choice = true;
            correct = question->HasCorrect();
        }
        open = FReplyQuestion.Get() != nullptr;
        collection = FPaper.Get() || FGroupwork.Get();
    }
    auto remove = [this](const QString& item) {
        const int index = OrderCbox->findText(item);
        if (index >= 0) OrderCbox->removeItem(index);
    };
    if ((choice && !correct) || open || collection) remove(CorrectFirstItem);
    if (collection) {
        remove(AnswerTimeItem);
        remove(SignInItem);
    }
    OrderCbox->setCurrentIndex(0);
}

// A running timer is not restarted, so a steady stream of requests cannot put the rebuild off:
// requests at 0, 40 and 90 ms give one rebuild at about 100 ms. A request made during a rebuild is
// only noted, and the end of RefreshTiles starts the timer for it.
void TAnswerForm::RequestRefresh() {
    Q_EMIT Acted(QStringLiteral("RequestRefresh"));
    if (FRebuilding) {
        FRefreshAgain = true;
        return;
    }
    if (!FRefreshTimer->isActive()) FRefreshTimer->start();
}

// A noted request counts too, since it turns into a timer start as soon as the current rebuild
// ends.
bool TAnswerForm::RefreshPending() const {
    return FRefreshTimer->isActive() || FRefreshAgain;
}

// Only a choice or an open question has answers per tile; for a paper, group work or a vanished
// activity the result is null, which callers read as not answered.
TAnswer* TAnswerForm::AnswerOf(const TAnswerFrame* tile) const {
    TQuestionContent* question = FOptionQuestion.Get();
    if (!question) question = FReplyQuestion.Get();
    const TAct* act = FAct.Get();
    if (!question || !act || !tile) return nullptr;
    if (act->groupMode == 1) return question->GetTeamAnswer(tile->GroupNum());
    TStudent* student = tile->Student();
    return student ? question->GetAnswer(student) : nullptr;
}

// One hold of the lock covers the sort keys and the counter, so both describe the same moment.
// FRunning and FIndividual are set here too, because CompareTiles needs them together with the
// keys.
TWallCount TAnswerForm::Snapshot() {
    TWallCount count;
    count.GroupTiles = FGroupTiles;
    TModelLock lock;
    const TAct* act = FAct.Get();
    FRunning = act && act->GetStatus() == omx3::AS_ACTIVE;
    FIndividual = !act || act->groupMode == 0;
    for (const TAnswerFrame* tile : FTiles) {
        TWallTileKey key;
        key.GroupTile = FGroupTiles;
        key.GroupNum = tile->GroupNum();
        if (const TStudent* student = tile->Student()) {
            key.Number = student->account;
            key.Id = quint64(student->id);
            key.Online = student->IsOnline();
        }
        if (const TAnswer* answer = AnswerOf(tile)) {
            key.Answered = true;
            key.AnswerTime = answer->answerTime;
            key.Score = answer->score;
        }
        FTileKeys[tile] = key;
    }

    if (act && act->lesson && act->lesson->teams) count.Groups = int(act->lesson->teams->size());
    if (Students) {
        count.Roster = int(Students->size());
        for (const auto& [number, student] : *Students)
            if (student->signinTime > 0) ++count.SignedIn;
    }
    const TQuestionContent* question = FOptionQuestion.Get();
    const bool choice = question != nullptr;
    if (!question) question = FReplyQuestion.Get();
    // Counted from the question's own answers, not from the tiles, so a student whose tile is
    // still to be made is included.
    if (question) {
        count.Kind = choice ? TWallCount::Choice : TWallCount::Open;
        if (FGroupTiles) {
            if (question->teamAnswers)
                for (const auto& [group, answer] : *question->teamAnswers)
                    count.Submitted += Submitted(answer, choice);
        } else if (question->studentAnswers) {
            for (const auto& [number, answer] : *question->studentAnswers)
                count.Submitted += Submitted(answer.get(), choice);
        }
    } else if (const TPaperContent* paper = FPaper.Get(); paper && !FGroupTiles) {
        count.Kind = TWallCount::Paper;
        std::vector<const TQuestionContent*> items;
        if (paper->subItems)
            for (const auto& [seq, item] : *paper->subItems) {
                const TQuestionContent* content = item ? item->content.get() : nullptr;
                // Only choice and open questions decide whether a paper is complete; other items
                // are left out of the comparison.
                if (content && (content->AsChoice() || content->AsReply())) items.push_back(content);
            }
        if (Students)
            for (const auto& [number, student] : *Students) {
                int answered = 0;
                for (const TQuestionContent* item : items)
                    answered += item->GetAnswer(student) != nullptr;
                // With 3 such items, 3 answers count as submitted and 1 or 2 as incomplete. None
                // counts as neither, and this test must come first: in a paper without such items
                // 0 == 0 would count every student as submitted.
                if (answered == 0) continue;
                if (answered == int(items.size()))
                    ++count.Submitted;
                else
                    ++count.Incomplete;
            }
    }
    return count;
}

// Works on the copied keys without the model lock, so the values cannot change in the middle of a
// sort.
int TAnswerForm::CompareTiles(const TAnswerFrame* a, const TAnswerFrame* b) const {
    if (AnswerForm.data() != this) return 0;
    const auto ka = FTileKeys.find(a);
    const auto kb = FTileKeys.find(b);
    if (ka == FTileKeys.end() || kb == FTileKeys.end()) return 0;
    return CompareWallTiles(ka->second, kb->second, OrderCbox->currentIndex(), FRunning, FIndividual,
                            FCollator);
}

void TAnswerForm::SortTiles() {
    // Stable: tiles that compare equal keep the places the teacher last saw them in.
    std::stable_sort(FTiles.begin(), FTiles.end(),
                     [this](const TAnswerFrame* a, const TAnswerFrame* b) { return CompareTiles(a, b) < 0; });
}

// The steps build on each other: missing tiles are made first so that they are drawn, read and
// sorted with the rest; the snapshot must precede the sort, which reads its keys; the layout
// follows the final order. The slot test drops a rebuild of a wall that is no longer the current
// one.
void TAnswerForm::RefreshTiles() {
    if (AnswerForm.data() != this || FRebuilding) return;
    FRebuilding = true;
    FRefreshAgain = false;
    ++FRebuilds;
    QPointer<TAnswerForm> self(this);
    // Runs on every way out, including the early returns below. It holds the guarded pointer, not
    // this, because the wall may have been deleted by then.
    const auto finish = qScopeGuard([self] {
        if (!self) return;
        self->FRebuilding = false;
        // A request that came while this rebuild ran gets one more.
        if (std::exchange(self->FRefreshAgain, false) && AnswerForm.data() == self.data())
            self->FRefreshTimer->start();
    });

    bool added = false;
    if (FHasAct && !FGroupTiles) {
        std::vector<std::pair<QString, TStudent*>> joined;
        {
            TModelLock lock;
            if (FAct.Get() && Students)
                for (const auto& [number, student] : *Students)
                    if (!FTileByStudent.count(number)) joined.emplace_back(number, student);
        }
        try {
            // The call stands to the left of ||. The other way round, no further tile would be
            // made once added is true.
            for (const auto& [number, student] : joined)
                added = AddStudentTile(student, number) || added;
        } catch (const std::runtime_error&) {
        }
        // Those the later passes of the open had still to make are among them.
        FUnbuilt = 0;
        FBuildTimer->stop();
    }
    // A copy, so the loop stays valid if FTiles changes meanwhile. It also keeps the old order,
    // which is compared with the sorted one below.
    const std::vector<TAnswerFrame*> tiles = FTiles;
    for (TAnswerFrame* tile : tiles) {
        tile->Refresh();
        // Redrawing a tile may end the wall. From then on no member may be touched, so self is
        // tested before anything else.
        if (!self || AnswerForm.data() != this) return;
    }

    const TWallCount count = Snapshot();
    SortTiles();
    // A rebuild that adds no tile and moves none leaves the flag alone, and LayOut then returns
    // early unless the size changed.
    if (added || FTiles != tiles) FLayoutForced = true;
    LayOut();
    // Without a text for this kind of wall the label keeps what it shows.
    if (const std::optional<QString> text = WallCounterText(count)) CntLabel->setText(*text);

    const TActView view = ReadAct();
    ShowTime(view);
    CloseBtn->setVisible(view.Alive);
    if (view.Alive) {
        const QString wanted = WantedCloseCaption(view);
        if (CloseBtn->text() != wanted) {
            CloseBtn->setText(wanted);
            // A new caption means the activity's state changed, which is told through PushTState;
            // the rebuild then ends without calling WinStatChanged as well.
            PushTState();
            return;
        }
    }
    // What the handheld reads (the groups that answered) may have changed without a report.
    WinStatChanged();
}

// Keeps the controls at their distance from the right edge whenever either bar changes its width.
// The event still goes on to the base class.
bool TAnswerForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && (watched == Layout1 || watched == Layout2)) PlaceBars();
    return TRegistryForm::eventFilter(watched, event);
}

void TAnswerForm::FormResize() {
    TRegistryForm::FormResize();
    LayOut();
}

void TAnswerForm::LayOut() {
    // Leaves before the flag and the remembered size are touched, so a layout asked for while
    // minimised is still due when the window comes back.
    if (ClientRect->width() < MinLayoutWidth || isMinimized()) return;
    const QSize area = AnswerSbox->viewport()->size();
    if (area.width() == FLastLayoutWidth && area.height() == FLastLayoutHeight && !FLayoutForced) return;
    FLastLayoutWidth = area.width();
    FLastLayoutHeight = area.height();
    FLayoutForced = false;
    ++FLayouts;
    // Applies to the grid only; ShowView makes every tile before it switches to the stretched
    // view. Without a tile size there is nothing to work out rows from.
    if (FUnbuilt > 0 && FTileView && !FWall->TileSize().isEmpty()) {
        // Every spot in view gets its tile now, before the paint; the passes make the rest.
        const int columns = TileColumns(area.width(), FWall->TileSize().width());
        // Rows are counted from the top of the wall, because tiles are made in order. Scrolled by
        // 100 with 600 visible and tiles 197 high, 700 / 197 gives 3, plus 1 for the row cut off
        // at the bottom: 4.
        const int rows =
            int((AnswerSbox->verticalScrollBar()->value() + area.height()) / FWall->TileSize().height()) + 1;
        BuildSomeTiles(-1, std::size_t(columns) * std::size_t(rows));
        // BuildSomeTiles asks for a layout when it made tiles. This layout places them already, so
        // the request is taken back.
        FLayoutForced = false;
    }
    // The tiles still to be made count: the content and its scroll bar are the whole wall's from
    // the open on.
    FWall->Place(FTiles,
                 AnswerWallLayout(QSizeF(area), FWall->TileSize(), int(FTiles.size()) + FUnbuilt, FTileView));
}

// The tiles show their answers before this, but the counter and the order come only with the first
// rebuild, asked for here.
void TAnswerForm::FormShow() {
    TRegistryForm::FormShow();
    RequestRefresh();
    PushTState();
}

// The stretched view shows the whole wall, so the tiles still missing are made first. The layout
// is forced because switching the view need not change the visible size.
void TAnswerForm::ShowView(bool tileView) {
    BuildAllTiles();
    FTileView = tileView;
    ShowViewToggles(StretchImg, TileImg, tileView);
    FWall->ShowScrollBar(tileView);
    FLayoutForced = true;
    LayOut();
    WinStatChanged();
}

// Sorts by the keys of the last snapshot, so a change of order needs no rebuild. The places
// changed but not the size, hence the forced layout.
void TAnswerForm::OrderCboxChange() {
    BuildAllTiles();
    SortTiles();
    FLayoutForced = true;
    LayOut();
    WinStatChanged();
}

// Selection exists for open questions only. A tile without an answer cannot be selected, but a
// selected one can be released even if its answer has gone since.
void TAnswerForm::TileClick(QObject* sender) {
    // The tiles' click hook names its sender as any object; a stale or foreign one is ignored.
    auto* tile = dynamic_cast<TAnswerFrame*>(sender);
    if (!tile) return;
    bool answered = false;
    {
        TModelLock lock;
        if (!FReplyQuestion.Get() || !FAct.Get()) return;
        answered = AnswerOf(tile) != nullptr;
    }
    if (tile->Selected())
        tile->SetSelected(false);
    else if (answered)
        tile->SetSelected(true);
    // Tests all tiles, since releasing one may leave others selected.
    ShowBtn->setEnabled(
        std::any_of(FTiles.begin(), FTiles.end(), [](const TAnswerFrame* t) { return t->Selected(); }));
}

// Makes the clicked tile the only selected one among those answered and opens the detail view at
// it. Answers are collected under the lock; the tiles and the dialog are touched after its
// release.
void TAnswerForm::TileDblClick(QObject* sender) {
    // As in TileClick: the sender is any object.
    auto* clicked = dynamic_cast<TAnswerFrame*>(sender);
    if (!clicked) return;
    // The detail view goes through every answer of the wall.
    BuildAllTiles();
    std::vector<TAnswer*> answers;
    std::vector<std::pair<TAnswerFrame*, bool>> selection;
    int start = 0;
    {
        TModelLock lock;
        if (!FReplyQuestion.Get() || !FAct.Get()) return;
        const TAnswer* chosen = AnswerOf(clicked);
        if (!chosen) return;
        for (TAnswerFrame* tile : FTiles) {
            TAnswer* answer = AnswerOf(tile);
            if (!answer) continue;
            // The start is a position among the answers, not the tiles: with the second of five
            // tiles unanswered, a double click on the fourth gives 2.
            if (answer == chosen) start = int(answers.size());
            answers.push_back(answer);
            selection.emplace_back(tile, answer == chosen);
        }
    }
    for (const auto& [tile, selected] : selection)
        tile->SetSelected(selected);
    ShowBtn->setEnabled(true);
    OpenDetail(std::move(answers), start, true);
}

void TAnswerForm::WinStatChanged() {
    RefreshWinStat();
}
