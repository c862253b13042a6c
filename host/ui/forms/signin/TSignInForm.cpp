/*
 * Builds the board from one roster read, then keeps it current by polling. Each read copies the
 * roster into rows under the model lock and touches widgets only after letting go. The rows give
 * each tile a sort key, and Arrange sorts the tiles by these keys and hands them to the wall, so
 * the keys must be set before it runs. The order, view and joining controls share their handlers
 * with the handheld's operations. The agent menu finds its student through the global HoverTile,
 * so whatever opens the menu sets that first.
 */
#include "TSignInForm.h"

#include "ControlLooks.h"
#include "Fonts.h"
#include "FormRegistry.h"
#include "Global.h"
#include "ModelLock.h"
#include "Named.h"
#include "TDmMain.h"
#include "TLesson.h"
#include "TLessonBiz.pb.h"
#include "TStudent.h"
#include "TStudentFrame.h"
#include "TSysConfig.h"
#include "TTileWall.h"
#include "WinStatReport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGestureEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTapAndHoldGesture>
#include <QTimer>

#include <algorithm>
#include <cmath>

int RefreshTicks = 0;
QPointer<TStudentFrame> HoverTile;

namespace {

// Rows the stretched board tries before the tiles spill below it.
constexpr int StretchRows = 20;
// The bars' design width: controls anchored right keep their distance from this edge.
constexpr int BarWidth = 990;

TBaseDesign Design() {
    TBaseDesign design;
    design.Name = QStringLiteral("SignInForm");
    design.Caption = QStringLiteral("签到");
    design.ClientSize = {1000, 600};
    return design;
}

// One roster student as read under the lock.
struct TRosterRow {
    QString Number;
    TStudent* Student; // only the UI thread frees students, so it stays valid here
    qint32 State;
    TDateTime SigninTime;
};

} // namespace

bool SignInBefore(const TSignOrderKey& a, const TSignOrderKey& b, bool bySignIn, const QCollator& collator) {
    // Times 0.5 and 0.7 put 0.5 first, 0 and 0.7 put 0.7 first, and 0 and 0 fall through to the
    // numbers. No pair goes before each other both ways, as std::sort requires.
    if (bySignIn && a.SigninTime != b.SigninTime) {
        if (a.SigninTime > 0 && b.SigninTime > 0) return a.SigninTime < b.SigninTime;
        // Students with a time come first; among those without, the greater time.
        return a.SigninTime > b.SigninTime;
    }
    // The board's collator leaves numeric mode off, so digits compare as characters and "10" goes
    // before "9".
    return collator.compare(a.Number, b.Number) < 0;
}

TSignInForm::TSignInForm(QObject* owner) : TBaseForm(Design(), owner), FCollator(QLocale()) {
    KeepInSlot(this, SignInForm);
    FCollator.setCaseSensitivity(Qt::CaseSensitive);
    PlaceCentred();

    Layout1 = TTileWall::Bar(ClientRect, "Layout1");
    CntLabel = Named(new QLabel(QStringLiteral("已到18人 未到22人"), Layout1), "CntLabel");
    CntLabel->setFont(PixelFont(CntLabel->font(), 16));
    CntLabel->setAlignment(Qt::AlignCenter);
    OrderComb = Named(new QComboBox(Layout1), "OrderComb");
    OrderComb->addItems({QStringLiteral("学号排序"), QStringLiteral("签到顺序排序")});
    OrderComb->setCurrentIndex(0);
    StretchImg = Named(new TIconImage(Layout1, 1), "StretchImg");
    TileImg = Named(new TIconImage(Layout1, 10000), "TileImg");
    for (TIconImage* image : {StretchImg, TileImg})
        image->setCursor(Qt::PointingHandCursor);

    FWall = std::make_unique<TTileWall>(ClientRect, QStringLiteral("StudentSbox"), FTileView,
                                        [this] { Arrange(); });
    FWall->SetTileSize({211, 76});
    StudentSbox = FWall->Box();

    Layout2 = TTileWall::Bar(ClientRect, "Layout2");
    ApplyCbox = Named(new QCheckBox(QStringLiteral("学生签到时自动加入课程"), Layout2), "ApplyCbox");
    ApplyCbox->setFont(PixelFont(16));
    SetFontColor(ApplyCbox, QColor(0x80, 0x80, 0x80)); // grey
    CloseBtn = DialogButton(Layout2, "CloseBtn", QStringLiteral("关    闭"), TButtonStyle::Second);
    FWall->Stack(ClientRect, Layout1, Layout2, this);

    SigninMenu = Named(new QMenu(this), "SigninMenu");
    AgentSigninItem = SigninMenu->addAction(QStringLiteral("代签到"));
    Named(AgentSigninItem, "AgentSigninItem");
    SickLeaveItem = SigninMenu->addAction(QStringLiteral("病假"));
    Named(SickLeaveItem, "SickLeaveItem");
    PersonalLeaveItem = SigninMenu->addAction(QStringLiteral("事假"));
    Named(PersonalLeaveItem, "PersonalLeaveItem");
    connect(SigninMenu, &QMenu::triggered, this, &TSignInForm::AgentSigninItemClick);

    RefreshTimer = Named(new QTimer(this), "RefreshTimer");
    RefreshTimer->setInterval(1000);
    connect(RefreshTimer, &QTimer::timeout, this, &TSignInForm::RefreshTimerTimer);

    UseToggleIcon(StretchImg);
    UseToggleIcon(TileImg);

    std::vector<TRosterRow> rows;
    TGroupMode groupMode = TGroupMode::None;
    {
        // Rows are copied so that the lock is held for the read alone; building widgets under it
        // would keep other users of the model waiting.
        TModelLock lock;
        if (CurrentLesson) groupMode = CurrentLesson->GroupMode();
        if (Students)
            for (const auto& [number, student] : *Students)
                rows.push_back({number, student, student->signinState, student->signinTime});
    }
    ApplyCbox->setChecked(SysConfig && SysConfig->allowApply.load());
    // Preset or teacher's groups leave no group for a student who joins later.
    ApplyCbox->setEnabled(!FixedByRoster(groupMode));
    for (const TRosterRow& row : rows) {
        AddTile(row.Student, row.Number);
        // AddTile has just appended the tile, so back() is the one this key belongs to. A tile
        // without a key would be sorted as an empty number with no time.
        FTileKeys[FTiles.back()] = {row.Number, row.SigninTime};
    }
    FWall->TakeTileSize(FTiles);

    // Connected only now: the switch already has its starting value, so setting it did not run
    // ApplyCboxChange and write the setting back.
    connect(OrderComb, &QComboBox::currentIndexChanged, this, &TSignInForm::OrderCombChange);
    connect(StretchImg, &TIconImage::Click, this, &TSignInForm::StretchImgClick);
    connect(TileImg, &TIconImage::Click, this, &TSignInForm::TileImgClick);
    connect(ApplyCbox, &QCheckBox::toggled, this, &TSignInForm::ApplyCboxChange);
    connect(CloseBtn, &QPushButton::clicked, this, &TSignInForm::CloseBtnClick);

    PlaceBars();
    // RefreshTiles arranges only when it adds a tile, so the first arrangement has to be asked for
    // here. Its own roster read also picks up students who joined since the one above.
    Arrange();
    RefreshTiles();
    RefreshTimer->start();
}

TSignInForm::~TSignInForm() {
    RefreshTimer->stop();
    HoverTile = nullptr;
}

// The caller sets the tile's key and calls Arrange afterwards. The name's suffix is the count of
// tiles before this one, so the first is SignInStudentFrame_0, and it does not follow later
// sorting.
void TSignInForm::AddTile(TStudent* student, const QString& number) {
    auto* tile = new TStudentFrame(StudentSbox->widget(), student, false);
    Named(tile, QStringLiteral("SignInStudentFrame_%1").arg(FTiles.size()));
    TShape* background = tile->StudentBkgRect;
    background->setContextMenuPolicy(Qt::CustomContextMenu);
    background->grabGesture(Qt::TapAndHoldGesture);
    background->installEventFilter(this);
    connect(background, &QWidget::customContextMenuRequested, this, [this, tile, background](QPoint pos) {
        HoverTile = tile;
        SigninMenu->popup(background->mapToGlobal(pos));
    });
    tile->show();
    FTileByStudent[number] = tile;
    FTiles.push_back(tile);
}

bool TSignInForm::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == Layout1 || watched == Layout2) && event->type() == QEvent::Resize) {
        PlaceBars();
    } else if (event->type() == QEvent::Enter || event->type() == QEvent::Gesture) {
        // The filter watches the tiles' children and the bars alike: only a tile's child names one.
        auto* tile = qobject_cast<QWidget*>(watched)
                         ? dynamic_cast<TStudentFrame*>(static_cast<QWidget*>(watched)->parentWidget())
                         : nullptr;
        if (tile) {
            HoverTile = tile;
            if (event->type() == QEvent::Gesture) {
                auto* gesture = static_cast<QGestureEvent*>(event)->gesture(Qt::TapAndHoldGesture);
                // Only the finished hold opens the menu and is consumed; earlier states go on to
                // the base class. The hot spot is already in screen coordinates, as popup expects.
                if (gesture && gesture->state() == Qt::GestureFinished) {
                    SigninMenu->popup(gesture->hotSpot().toPoint());
                    return true;
                }
            }
        }
    }
    return TBaseForm::eventFilter(watched, event);
}

// Controls on the right take their design x as a distance from the 990 edge: OrderComb at 784
// stays 206 from the right, so a bar 1200 wide puts it at 994. The counter is centred instead.
void TSignInForm::PlaceBars() {
    const int w1 = Layout1->width();
    CntLabel->setGeometry((w1 - 315) / 2, 0, 315, 48);
    OrderComb->setGeometry(w1 - (BarWidth - 784), 10, 120, 32);
    StretchImg->setGeometry(w1 - (BarWidth - 912), 10, 30, 30);
    TileImg->setGeometry(w1 - (BarWidth - 950), 10, 30, 30);
    const int w2 = Layout2->width();
    ApplyCbox->setGeometry(w2 - (BarWidth - 646), 13, 211, 19);
    CloseBtn->setGeometry(w2 - (BarWidth - 870), 8, 110, 30);
}

void TSignInForm::FormResize() {
    TBaseForm::FormResize();
    Arrange();
}

void TSignInForm::Arrange() {
    const bool bySignIn = OrderComb->currentIndex() == 1;
    std::sort(FTiles.begin(), FTiles.end(), [&](const TStudentFrame* a, const TStudentFrame* b) {
        return SignInBefore(FTileKeys[a], FTileKeys[b], bySignIn, FCollator);
    });
    FWall->Place(FTiles, FWall->Layout(int(FTiles.size()), FTileView, {StretchRows}));
}

void TSignInForm::RefreshTiles() {
    // A nested call could append to FTiles while the outer pass walks it, so it is dropped.
    if (FRefreshing) return;
    FRefreshing = true;
    setUpdatesEnabled(false);
    std::vector<TRosterRow> rows;
    bool grouped = false;
    bool lesson = false;
    {
        TModelLock lock;
        lesson = CurrentLesson && Students;
        if (lesson) {
            grouped = CurrentLesson->Grouped();
            for (const auto& [number, student] : *Students)
                rows.push_back({number, student, student->signinState, student->signinTime});
        }
    }
    if (lesson) {
        bool added = false;
        int arrived = 0;
        for (const TRosterRow& row : rows) {
            if (!FTileByStudent.count(row.Number)) {
                AddTile(row.Student, row.Number);
                added = true;
            }
            FTileKeys[FTileByStudent[row.Number]] = {row.Number, row.SigninTime};
            // An agent sign-in counts as arrived and a leave as missing: 40 students with 17
            // signed in, 1 by agent and 2 on leave give 18 and 22.
            if (row.State == SS_SIGNIN || row.State == SS_AGENT_SIGNIN) ++arrived;
        }
        if (added) Arrange();
        for (TStudentFrame* tile : FTiles) {
            if (!grouped)
                tile->Refresh();
            else
                tile->SetBadgeMode(2);
        }
        CntLabel->setText(
            QStringLiteral("已到 %1 人  未到 %2 人").arg(arrived).arg(int(rows.size()) - arrived));
    }
    setUpdatesEnabled(true);
    FRefreshing = false;
}

void TSignInForm::RefreshTimerTimer() {
    // Hidden only on its way out with the lesson: nothing left to show.
    if (isHidden()) return;
    // The old count is tested: 0 and 1 return, 2 resets and refreshes, so every third one-second
    // tick does the work. The count carries over, so a new board's first refresh may come sooner.
    if (RefreshTicks++ < 2) return;
    RefreshTicks = 0;
    RefreshTiles();
}

// The flag is set first because Arrange and the window state both read it. The stretched view goes
// back to the top, or its tiles would stay shifted by the grid's last scroll position.
void TSignInForm::ShowView(bool tileView) {
    FTileView = tileView;
    ShowViewToggles(StretchImg, TileImg, tileView);
    FWall->ShowScrollBar(tileView);
    if (!tileView) StudentSbox->verticalScrollBar()->setValue(0);
    Arrange();
    RefreshWinStat();
}

void TSignInForm::OrderCombChange() {
    Arrange();
    RefreshWinStat();
}

void TSignInForm::AgentSigninItemClick(QAction* item) {
    // A copy, because HoverTile can change while the question is open. Being a QPointer, it turns
    // null if the tile is destroyed meanwhile, which is tested once the box closes.
    const QPointer<TStudentFrame> tile = HoverTile;
    if (!tile) return;
    QString name;
    {
        TModelLock lock;
        TStudent* student = tile->Student();
        if (!student || student->signinState != SS_IDLE) return;
        name = student->truename;
    }
    qint32 state = SS_AGENT_SIGNIN;
    if (item == SickLeaveItem)
        state = SS_SICK_LEAVE;
    else if (item == PersonalLeaveItem)
        state = SS_PERSONAL_LEAVE;
    else if (item != AgentSigninItem)
        return;
    QMessageBox box(QMessageBox::Question, windowTitle(),
                    QStringLiteral("学生: %1\n操作: %2").arg(name, item->text()),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    Named(&box, "AgentSigninBox");
    box.setDefaultButton(QMessageBox::Ok);
    // The box runs its own event loop, so timer ticks go on while it waits, and no lock is held
    // across it.
    if (box.exec() != QMessageBox::Ok || !tile) return;
    {
        TModelLock lock;
        TStudent* student = tile->Student();
        // The device may have signed in while the teacher read the question.
        if (!student || student->signinState != SS_IDLE) return;
        student->signinState = state;
    }
    if (DmMain) DmMain->RefreshStatistics(nullptr, state);
    RefreshTiles();
}

void TSignInForm::ApplyCboxChange() {
    if (SysConfig) SysConfig->allowApply = ApplyCbox->isChecked();
    RefreshWinStat();
}

void TSignInForm::CloseBtnClick() {
    close();
}

void TSignInForm::FormShow() {
    TBaseForm::FormShow();
    PushTState();
}

void TSignInForm::FillWinStat(omx3::SignWinPb& win) const {
    win.set_timesort(OrderComb->currentIndex() == 1 ? 1 : 0);
    win.set_plmode(FTileView ? 1 : 0);
    win.set_qrmode(FTileView ? 0 : 1);
    win.set_allowapply(ApplyCbox->isChecked() ? 1 : 0);
}

bool TSignInForm::DoWinOpt(int fun, int opt) {
    switch (fun) {
    case 1:
        // Changing the index emits the signal that runs OrderCombChange, so nothing more is needed
        // here. An opt other than 0 or 1 is ignored but still answers true.
        if ((opt == 0 || opt == 1) && OrderComb->currentIndex() != opt) OrderComb->setCurrentIndex(opt);
        return true;
    // The two operations mirror each other: 2 with opt 1 and 3 with any opt but 1 choose the grid,
    // the other pairs the stretched view.
    case 2:
    case 3:
        // The view clicks' own path, so the icons and the arrangement follow.
        if ((fun == 2) == (opt == 1))
            TileImgClick();
        else
            StretchImgClick();
        return true;
    case 4:
        // The toggled signal fires only on a real change, so repeating the current value writes
        // nothing.
        ApplyCbox->setChecked(opt == 1);
        return true;
    default:
        return false;
    }
}
