#include "TTeamForm.h"

#include "ControlLooks.h"
#include "Fonts.h"
#include "FormRegistry.h"
#include "ModelLock.h"
#include "Named.h"
#include "Pictures.h"
#include "TDmMain.h"
#include "TLesson.h"
#include "TLessonBiz.pb.h"
#include "TTeam.h"
#include "TeamScreenPush.h"
#include "Utils.h"
#include "WinStatReport.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

namespace {

TBaseDesign Design() {
    return FixedDesign(QStringLiteral("TeamForm"), QStringLiteral("分组研讨"), {520, 664});
}

// The design is 40 units taller than the place beside the button bar: the gaps above the tabs
// give them up, the controls keep their order and the button row stays at the bottom.
constexpr int Image1Top = 20;
constexpr int Label3Top = 180;
constexpr int Label4Top = 216;
constexpr int ModeTabTop = 264;
constexpr int BtnRowHeight = 50;
// The client area of the 520 x 624 beside the bar, below the title bar and inside the glow.
constexpr int ClientWidth = 510;
constexpr int ClientHeight = 572;

const QString OkText = QStringLiteral("确    定");
const QString CancelText = QStringLiteral("取    消");
const QString CloseText = QStringLiteral("关    闭");

QLabel* Label(QWidget* parent, const char* name, const QString& text, QRect place, int size, bool dim) {
    auto* label = Named(new QLabel(text, parent), name, place);
    label->setFont(PixelFont(size));
    if (dim) SetFontColor(label, QColor(0x69, 0x69, 0x69)); // dim grey
    return label;
}

// The group-screen services of the host's core; null without one (the mode values change and
// nothing is pushed).
const TTeamScreenServices* Services() {
    const TFormHost* host = TBaseForm::Host();
    return host ? host->TeamScreenServices() : nullptr;
}

QWidget* Tab(const char* name, int tag) {
    auto* page = Named(new QWidget, name);
    page->setProperty("Tag", tag);
    return page;
}

// The tabs: main broadcast, independent, group broadcast, comparison.
int TabIndexOf(TTeamScreenMode mode) {
    switch (mode) {
    case TTeamScreenMode::Independent:
        return 1;
    case TTeamScreenMode::MainBroadcast:
        return 0;
    default:
        return qint32(mode) - 1;
    }
}

int TagOf(const QWidget* control) {
    return control->property("Tag").toInt();
}

// The running choice, read under the model lock.
struct TRunning {
    TTeamScreenMode Mode = TTeamScreenMode::Independent;
    int SyncNum = 0;
    std::set<int> CompareNums;
};

TRunning Running() {
    TModelLock lock;
    return {TeamScreenMode, BroadcastScreenId, {CompareScreenIds.begin(), CompareScreenIds.end()}};
}

// The tiles' group numbers: the lesson's groups, else the group screens that logged in.
std::vector<int> TileGroups() {
    const bool lessonOpen = DmMain && DmMain->IsLessonOpen();
    std::vector<int> groups;
    TModelLock lock;
    if (lessonOpen && CurrentLesson && CurrentLesson->Grouped() && CurrentLesson->groupCnt > 0) {
        for (int g = 1; g <= CurrentLesson->groupCnt; ++g)
            groups.push_back(g);
    } else {
        for (const auto& [num, screen] : TeamScreens)
            groups.push_back(int(num));
    }
    return groups;
}

} // namespace

TTeamForm::TTeamForm(QObject* owner) : TBaseForm(Design(), owner) {
    TeamForm = this;
    WinStatEnter(this);
    TeamFormExists = true;
    PlaceBesideButtonBar();
    // What the screen push captures: the primary monitor in physical pixels. The supervisor
    // pushes at this size too, and may not ask the windowing system itself.
    if (const TDisplayMonitor* monitor = GetPrimaryMonitor())
        CacheTeamScreenSize({monitor->MonitorRect.Width(), monitor->MonitorRect.Height()});
    DebugLogFmt("ScreenMode: %d\n", qint32(Running().Mode));

    Image1 = Named(new QLabel(ClientRect), "Image1", QRect(172, Image1Top, 170, 140));
    QPixmap picture;
    LoadBitmapFromResource(picture, PictureSet("TEAM_SCREENS_{}_IMAGE").At(GetPrimaryMonitor()->Scale));
    picture.setDevicePixelRatio(GetPrimaryMonitor()->Scale / 100.0);
    Image1->setPixmap(picture);
    Image1->setScaledContents(true);
    Label3 = Label(ClientRect, "Label3", QStringLiteral("小组研讨、多屏协作、翻转课堂"),
                   QRect(116, Label3Top, 280, 26), 20, false);
    Label4 = Label(ClientRect, "Label4", QStringLiteral("该功能需小组屏配合使用"),
                   QRect(168, Label4Top, 176, 21), 14, true);

    ModeTab = Named(new QTabWidget(ClientRect), "ModeTab", QRect(10, ModeTabTop, 490, 248));
    ModeTab->setDocumentMode(true);
    SetTabSize(ModeTab, QSize(122, 32), 124);
    MainItem = Tab("MainItem", 2);
    AloneItem = Tab("AloneItem", 1);
    SyncItem = Tab("SyncItem", 3);
    CompareItem = Tab("CompareItem", 4);
    ModeTab->addTab(MainItem, QStringLiteral("主屏广播"));
    ModeTab->addTab(AloneItem, QStringLiteral("独立显示"));
    ModeTab->addTab(SyncItem, QStringLiteral("小组广播"));
    ModeTab->addTab(CompareItem, QStringLiteral("多屏对比"));
    Label1 =
        Label(MainItem, "Label1", QStringLiteral("所有屏幕与主屏同步显示"), QRect(8, 14, 300, 21), 14, true);
    Label2 =
        Label(AloneItem, "Label2", QStringLiteral("各小组屏显示自己的内容"), QRect(8, 14, 300, 21), 14, true);
    SubScreenBox = Named(new QWidget(CompareItem), "SubScreenBox", QRect(0, 10, 490, 206));

    BtnLayout = Named(new QWidget(ClientRect), "BtnLayout",
                      QRect(0, ClientHeight - BtnRowHeight, ClientWidth, BtnRowHeight));
    CancelBtn =
        DialogButton(BtnLayout, "CancelBtn", CancelText, QRect(274, 7, 110, 32), TButtonStyle::Second);
    OkBtn = DialogButton(BtnLayout, "OkBtn", OkText, QRect(390, 7, 110, 32));

    // A mode that shows group screens in the mirroring display has ended with that display.
    if (const TTeamScreenServices* services = Services()) FallBackWithoutMirrorWindow(*services);
    const TRunning running = Running();
    FMode = running.Mode;
    FSyncNum = running.SyncNum;
    FCompareNums = running.CompareNums;
    BuildTiles();

    FStepTimer.setSingleShot(true);
    FStepTimer.setTimerType(Qt::PreciseTimer);
    SelectModeTab();
    ModeTabChange();
    connect(ModeTab, &QTabWidget::currentChanged, this, &TTeamForm::ModeTabChange);
    connect(OkBtn, &QPushButton::clicked, this, &TTeamForm::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TTeamForm::CancelBtnClick);
}

TTeamForm::~TTeamForm() {
    // Before the widgets go: the supervisor may act again, and the registry no longer sees it.
    if (TeamForm.data() == this) TeamForm = nullptr;
    TeamFormExists = false;
}

void TTeamForm::BuildTiles() {
    FTileGroup = new QButtonGroup(this);
    FTileGroup->setExclusive(false);
    const std::vector<int> groups = TileGroups();
    FScreenCount = int(groups.size());
    for (int k = 0; k < FScreenCount; ++k) {
        const int g = groups[std::size_t(k)];
        auto* tile = new QPushButton(QStringLiteral("小组屏 %1").arg(g), SubScreenBox);
        Named(tile, QStringLiteral("SubScreen%1").arg(k + 1));
        tile->setCheckable(true);
        tile->setAutoDefault(false);
        tile->setGeometry((k % 3) * 166, (k / 3) * 54, 156, 44);
        tile->setProperty("Tag", g);
        SetStyleLookup(tile, "subscreenstyle");
        FTileGroup->addButton(tile);
        connect(tile, &QPushButton::clicked, this, [this, tile] { SubScreenClick(tile); });
        FScreenButtons.push_back(tile);
    }
}

void TTeamForm::SelectModeTab() {
    ModeTab->setCurrentIndex(TabIndexOf(FMode));
}

void TTeamForm::FormShow() {
    TBaseForm::FormShow();
    PushTState();
}

void TTeamForm::ModeTabChange() {
    QWidget* active = ModeTab->currentWidget();
    if (!active) return;
    if ((active == SyncItem || active == CompareItem) && SubScreenBox->parentWidget() != active) {
        SubScreenBox->setParent(active);
        SubScreenBox->setGeometry(0, 10, 490, 206);
        SubScreenBox->show();
    }
    FMode = TTeamScreenMode(TagOf(active));
    Refresh();
}

void TTeamForm::SubScreenClick(QPushButton* sender) {
    const int tag = TagOf(sender);
    if (FMode == TTeamScreenMode::Compare) {
        if (tag > 0 && !FCompareNums.erase(tag)) FCompareNums.insert(tag);
    } else if (FMode == TTeamScreenMode::GroupBroadcast) {
        FSyncNum = tag;
    }
    Refresh();
}

void TTeamForm::Refresh() {
    // Exclusive only in group broadcast; an exclusive group would refuse to release a tile.
    FTileGroup->setExclusive(false);
    for (QPushButton* tile : FScreenButtons) {
        const int tag = TagOf(tile);
        tile->setChecked((FMode == TTeamScreenMode::Compare && FCompareNums.count(tag)) ||
                         (FMode == TTeamScreenMode::GroupBroadcast && tag == FSyncNum));
    }
    FTileGroup->setExclusive(FMode == TTeamScreenMode::GroupBroadcast);

    const TRunning running = Running();
    bool changed = false;
    if (FMode != running.Mode)
        changed = true;
    else if (FMode == TTeamScreenMode::Compare)
        changed = FCompareNums.size() != running.CompareNums.size() ? !FCompareNums.empty()
                                                                    : FCompareNums != running.CompareNums;
    else if (FMode == TTeamScreenMode::GroupBroadcast)
        changed = FSyncNum != running.SyncNum;
    // An apply keeps OK disabled until it ends.
    OkBtn->setEnabled(changed && !FApplying);
    CancelBtn->setText(changed ? CancelText : CloseText);
}

void TTeamForm::OkBtnClick() {
    if (FApplying) {
        qCInfo(lcTeamScreen) << "group-screen mode: OK while a change is being applied, dropped";
        return;
    }
    FApplying = true;
    OkBtn->setEnabled(false);
    // The choice being applied cannot change under the apply.
    ModeTab->setEnabled(false);
    // The disabled OK is painted before the stop step runs.
    FStepTimer.disconnect();
    connect(&FStepTimer, &QTimer::timeout, this, &TTeamForm::StopStep);
    FStepTimer.start(0);
}

void TTeamForm::StopStep() {
    const TTeamScreenMode running = Running().Mode;
    if (running != TTeamScreenMode::MainBroadcast && running != TTeamScreenMode::GroupBroadcast &&
        running != TTeamScreenMode::Compare) {
        ApplyStep();
        return;
    }
    {
        TModelLock lock;
        TeamScreenMode = TTeamScreenMode::Independent;
    }
    if (const TTeamScreenServices* services = Services()) {
        services->PushStatus();
        services->PushStop();
    }
    // The group screens need a moment to drop their streams before anything new starts.
    FStoppedAt = std::chrono::steady_clock::now();
    FStepTimer.disconnect();
    connect(&FStepTimer, &QTimer::timeout, this, &TTeamForm::WaitOutStop);
    WaitOutStop();
}

void TTeamForm::WaitOutStop() {
    // Rounded up: a whole second at least, whatever the clock's millisecond edges.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        std::chrono::seconds(1) - (std::chrono::steady_clock::now() - FStoppedAt));
    if (left.count() > 0) {
        FStepTimer.start(left);
        return;
    }
    ApplyStep();
}

void TTeamForm::ApplyStep() {
    FStepTimer.disconnect();
    // A comparison of nothing is not applied; OK stays disabled until the next change.
    if (FMode == TTeamScreenMode::Compare && FCompareNums.empty()) {
        EndApply();
        OkBtn->setEnabled(false);
        if (FCloseWanted) close();
        return;
    }
    {
        TModelLock lock;
        TeamScreenMode = FMode;
        BroadcastScreenId = FSyncNum;
        CompareScreenIds = {FCompareNums.begin(), FCompareNums.end()};
    }
    if (const TTeamScreenServices* services = Services()) {
        services->PushStatus();
        if (FMode == TTeamScreenMode::MainBroadcast) {
            const uint32_t now = services->Clock();
            for (const TTeamPushTarget& target : ConnectedPushTargets())
                StartTeamPush(*services, target, now);
        }
    }
    EndApply();
    close();
}

void TTeamForm::EndApply() {
    FApplying = false;
    ModeTab->setEnabled(true);
    Refresh();
}

void TTeamForm::CancelBtnClick() {
    if (FApplying) return;
    if (OkBtn->isEnabled()) {
        const TRunning running = Running();
        FMode = running.Mode;
        FSyncNum = running.SyncNum;
        FCompareNums = running.CompareNums;
        SelectModeTab();
        Refresh();
        return;
    }
    close();
}

void TTeamForm::SetMode(const omx3::ScreenOptPb& option) {
    if (FApplying) {
        qCInfo(lcTeamScreen) << "group-screen mode" << option.type()
                             << "from the handheld while a change is being applied, dropped";
        return;
    }
    switch (option.type()) {
    case 1:
    case 2:
        FMode = TTeamScreenMode(option.type());
        break;
    case 3:
        FMode = TTeamScreenMode::GroupBroadcast;
        FSyncNum = option.has_syncnum() ? option.syncnum() : 0;
        break;
    case 4:
        FMode = TTeamScreenMode::Compare;
        FCompareNums = {option.comparenums().begin(), option.comparenums().end()};
        break;
    default:
        return;
    }
    OkBtnClick();
}

void TTeamForm::closeEvent(QCloseEvent* event) {
    // The apply's steps run on this dialog's timer: it goes once they are done.
    if (FApplying) {
        FCloseWanted = true;
        event->ignore();
        return;
    }
    TBaseForm::closeEvent(event);
}
