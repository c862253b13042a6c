// The pick dialog's frame: its controls, the tiles and their layout, the buttons' states, the
// refresh and the close. The pick, the quick answer, the assignment, the marking and the
// handheld's operations are in TRouletteFormRun.cpp.
#include "TRouletteForm.h"

#include "Fonts.h"
#include "FormRegistry.h"
#include "ModelLock.h"
#include "Named.h"
#include "TDmServer.h"
#include "TQuickAnswerState.h"
#include "TStudent.h"
#include "TStudentFrame.h"
#include "TTileWall.h"
#include "WinStatReport.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>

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

} // namespace

TRouletteForm::TRouletteForm(QObject* owner, TRandom& random) : TBaseForm(Design(), owner), FRandom(random) {
    KeepInSlot(this, RouletteForm);
    PlaceCentred();

    // The stretched tiles fill the visible area; those beyond 16 rows are reached by the wheel.
    FWall =
        std::make_unique<TTileWall>(ClientRect, QStringLiteral("StudentSbox"), false, [this] { Arrange(); });
    FWall->SetTileSize({211, 76});
    StudentSbox = FWall->Box();

    BtnLayout = Named(new QWidget(ClientRect), "BtnLayout");
    NumBox = Named(new QSpinBox(BtnLayout), "NumBox");
    NumBox->setRange(1, 9);
    NumBox->setValue(1);
    NumBox->setFont(PixelFont(16, QStringLiteral("微软雅黑")));
    Label1 = Named(new QLabel(QStringLiteral("人"), BtnLayout), "Label1");
    RunBtn = DialogButton(BtnLayout, "RunBtn", QStringLiteral("随机挑人"));
    QuickBtn = DialogButton(BtnLayout, "QuickBtn", QStringLiteral("学生抢答"));
    AssignBtn = DialogButton(BtnLayout, "AssignBtn", QStringLiteral("指定回答"));
    TeacherMarkBtn = DialogButton(BtnLayout, "TeacherMarkBtn", QStringLiteral("教师打分"));
    StudentMarkBtn = DialogButton(BtnLayout, "StudentMarkBtn", QStringLiteral("同学打分"));
    CloseBtn = DialogButton(BtnLayout, "CloseBtn", QStringLiteral("关    闭"), TButtonStyle::Second);
    TeacherMarkBtn->setEnabled(false);
    StudentMarkBtn->setEnabled(false);

    // Over the tiles while the countdown plays.
    GoImg = Named(new QLabel(ClientRect), "GoImg", QRect(208, 84, 580, 444));
    GoImg->setAlignment(Qt::AlignCenter);
    GoImg->setAttribute(Qt::WA_TransparentForMouseEvents);
    GoImg->hide();

    GoTimer = Named(new QTimer(this), "GoTimer");
    GoTimer->setInterval(67);
    RunTimer = Named(new QTimer(this), "RunTimer");
    RunTimer->setInterval(200);
    ClientRect->installEventFilter(this);

    FTiles = RosterTiles(FWall->Content(), QStringLiteral("RouletteStudentFrame_"),
                         [this](TStudentFrame* tile) { TileClick(tile); });
    FWall->TakeTileSize(FTiles);
    {
        // From now on the QUICK handler finds the dialog; no quick answer runs yet.
        TModelLock lock;
        QuickAnswerState.Reset();
        QuickAnswerState.open = true;
        QuickAnswerState.wanted = NumBox->value();
        QuickAnswerState.tiles = StudentsOf(FTiles);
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

QSize TRouletteForm::TileDesign() const {
    return FWall->TileSize().toSize();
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
    if (event->type() == QEvent::Resize && watched == ClientRect) PlaceControls();
    return TBaseForm::eventFilter(watched, event);
}

void TRouletteForm::FormResize() {
    TBaseForm::FormResize();
    Arrange();
}

void TRouletteForm::Arrange() {
    // Tall enough for every row: the ones beyond the area are scrolled to.
    FWall->Place(FTiles, FWall->Layout(int(FTiles.size()), false, {StretchRows, BoxFrame, true}));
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
