/*
 * Lets the teacher divide the roster into groups in one of four modes and hands the result to the
 * lesson. The mode handlers set up the group count, the hint and OK, and write group numbers
 * straight into the students' groupId under the model lock; dealing, clicking and painting all
 * work on that field. A changed group count runs GroupNumBoxChange, which acts by the checked mode
 * button. OkBtnClick asks with dialogs and Confirm answers the handheld with codes, but both end
 * in FormGroups, which has the lesson build the teams, the server push them, and the dialog close.
 */
#include "TGroupForm.h"

#include "ControlLooks.h"
#include "Fonts.h"
#include "FormRegistry.h"
#include "GroupRules.h"
#include "ModelLock.h"
#include "Named.h"
#include "TDmServer.h"
#include "TLesson.h"
#include "TLessonBiz.pb.h"
#include "TModelException.h"
#include "TStudent.h"
#include "TStudentFrame.h"
#include "TSysConfig.h"
#include "TTileWall.h"
#include "WinStatReport.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QToolButton>

Q_LOGGING_CATEGORY(lcGrouping, "omx.host.grouping")

namespace {

// Rows the stretched tiles try before they spill below the box.
constexpr int StretchRows = 15;
// Equal to the width in Design(); PlaceControls measures from it how far the right-anchored
// controls move.
constexpr int DesignWidth = 1000;

TBaseDesign Design() {
    TBaseDesign design;
    design.Name = QStringLiteral("GroupForm");
    design.Caption = QStringLiteral("分组");
    design.ClientSize = {1000, 700};
    return design;
}

QToolButton* SpeedButton(QWidget* parent, const char* name, const QString& text, QRect place) {
    auto* button = Named(new QToolButton(parent), name);
    button->setText(text);
    button->setCheckable(true);
    button->setGeometry(place);
    return button;
}

QSpinBox* SpinBox(QWidget* parent, const char* name, QRect place, int min, int max, int value) {
    auto* box = Named(new QSpinBox(parent), name, place);
    box->setRange(min, max);
    box->setValue(value);
    box->setFont(PixelFont(box->font(), 16));
    return box;
}

QLabel* Label(QWidget* parent, const char* name, const QString& text, QPoint at) {
    auto* label = Named(new QLabel(text, parent), name);
    label->move(at);
    label->adjustSize();
    return label;
}

} // namespace

// Builds the controls, then the tiles, then the connections, and enters random mode last. The
// starting ranges and values are set before anything is connected, so they run no handler.
// RandomBtnClick needs FTiles filled, because both the limit of the group count and the dealing
// depend on the number of tiles.
TGroupForm::TGroupForm(QObject* owner, TRandom& random) : TBaseForm(Design(), owner), FRandom(random) {
    KeepInSlot(this, GroupForm);
    PlaceCentred();

    GroupBox1 = Named(new QGroupBox(QStringLiteral("分组方式"), ClientRect), "GroupBox1");
    RandomBtn = SpeedButton(GroupBox1, "RandomBtn", QStringLiteral("随机分组"), QRect(8, 32, 92, 46));
    PregroupBtn = SpeedButton(GroupBox1, "PregroupBtn", QStringLiteral("预设分组"), QRect(100, 32, 92, 46));
    TeacherBtn = SpeedButton(GroupBox1, "TeacherBtn", QStringLiteral("手动分组"), QRect(192, 32, 92, 46));
    FreeBtn = SpeedButton(GroupBox1, "FreeBtn", QStringLiteral("自选分组"), QRect(284, 32, 92, 46));
    // The order carries meaning: the button at position i gets id i + 1, and CurrentMode passes
    // that same number to GroupModeOf.
    FModeButtons = {RandomBtn, PregroupBtn, TeacherBtn, FreeBtn};
    GroupType = Named(new QButtonGroup(this), "GroupType");
    for (int i = 0; i < 4; ++i)
        GroupType->addButton(FModeButtons[std::size_t(i)], i + 1);
    RandomBtn->setChecked(true);
    PregroupBtn->setEnabled(false);

    ParamsBox = Named(new QGroupBox(QStringLiteral("分组参数"), ClientRect), "ParamsBox");
    Label1 = Label(ParamsBox, "Label1", QStringLiteral("分组数量："), QPoint(12, 40));
    GroupNumBox = SpinBox(ParamsBox, "GroupNumBox", QRect(112, 35, 85, 34), 2, 9, 6);
    GroupNumBox->installEventFilter(this);
    GroupNumBar = Named(new QWidget(ParamsBox), "GroupNumBar", QRect(216, 28, 357, 46));
    GroupNum = Named(new QButtonGroup(this), "GroupNum");
    // Nine buttons 37 wide at steps of 40 end at 8 * 40 + 37 = 357, the width of the bar.
    for (int i = 0; i < 9; ++i) {
        QToolButton* button =
            SpeedButton(GroupNumBar, "GroupNum", QString::number(i + 1), QRect(40 * i, 0, 37, 46));
        Named(button, QStringLiteral("GroupNum%1").arg(i + 1));
        FGroupNumButtons[std::size_t(i)] = button;
        GroupNum->addButton(button, i + 1);
    }
    FGroupNumButtons[0]->setChecked(true);
    MaxLabel = Label(ParamsBox, "MaxLabel", QStringLiteral("人数上限："), QPoint(224, 40));
    MaxBox = SpinBox(ParamsBox, "MaxBox", QRect(324, 35, 85, 34), 2, 10, 6);

    FWall =
        std::make_unique<TTileWall>(ClientRect, QStringLiteral("StudentSbox"), false, [this] { Arrange(); });
    FWall->SetTileSize({156, 60});
    StudentSbox = FWall->Box();
    // Painting that starts between the tiles goes on over them.
    StudentSbox->viewport()->installEventFilter(this);

    Layout2 = Named(new QWidget(ClientRect), "Layout2");
    CloseBtn = DialogButton(Layout2, "CloseBtn", QStringLiteral("关    闭"), TButtonStyle::Second);
    OkBtn = DialogButton(Layout2, "OkBtn", QStringLiteral("确    定"), TButtonStyle::Main);
    HiteLabel =
        Named(new QLabel(QStringLiteral("需指定所有学生分组"), Layout2), "HiteLabel", QRect(13, 15, 161, 17));
    SetFontColor(HiteLabel, Qt::red);
    ClientRect->installEventFilter(this);

    FTiles = RosterTiles(FWall->Content(), QStringLiteral("StudentFrame_"),
                         [this](TStudentFrame* tile) { TileClick(tile); });
    for (TStudentFrame* tile : FTiles) {
        // Painting: moves go to the pressed part only, and the dialog finds the tile below.
        tile->StudentBkgRect->installEventFilter(this);
        tile->HeadImg->installEventFilter(this);
    }
    FWall->TakeTileSize(FTiles);

    connect(RandomBtn, &QToolButton::clicked, this, &TGroupForm::RandomBtnClick);
    connect(PregroupBtn, &QToolButton::clicked, this, &TGroupForm::PregroupBtnClick);
    connect(TeacherBtn, &QToolButton::clicked, this, &TGroupForm::TeacherBtnClick);
    connect(FreeBtn, &QToolButton::clicked, this, &TGroupForm::FreeBtnClick);
    connect(GroupNum, &QButtonGroup::idClicked, this, &TGroupForm::GroupNum1Click);
    connect(GroupNumBox, &QSpinBox::valueChanged, this, &TGroupForm::GroupNumBoxChange);
    connect(CloseBtn, &QPushButton::clicked, this, &TGroupForm::CloseBtnClick);
    connect(OkBtn, &QPushButton::clicked, this, &TGroupForm::OkBtnClick);

    RandomBtnClick();
    PlaceControls();
    Arrange();
}

// Defined where TTileWall.h is included, since destroying the wall that FWall owns needs the
// complete type.
TGroupForm::~TGroupForm() = default;

// At a client width of 1200, right is 200: ParamsBox grows to 776 and CloseBtn moves to 1070,
// while GroupBox1 stays as it is. The student box takes the height left between 96 above and 53
// below; max keeps its size from going negative in a small window.
void TGroupForm::PlaceControls() {
    const int w = ClientRect->width();
    const int h = ClientRect->height();
    const int right = w - DesignWidth; // anchored right: the design's distance kept
    GroupBox1->setGeometry(8, 0, 385, 88);
    ParamsBox->setGeometry(405, 0, 576 + right, 88);
    StudentSbox->setGeometry(10, 96, std::max(0, 970 + right), std::max(0, h - 96 - 53));
    Layout2->setGeometry(0, h - 48, w, 48);
    CloseBtn->setGeometry(870 + right, 8, 110, 30);
    OkBtn->setGeometry(751 + right, 8, 110, 30);
}

bool TGroupForm::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == ClientRect && type == QEvent::Resize) {
        PlaceControls();
    } else if (watched == GroupNumBox && type == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString typed = key->text();
        if (typed.size() == 1) {
            const QLineEdit* edit = GroupNumBox->findChild<QLineEdit*>();
            // Typing replaces a selection, so the selection's start counts as the caret: with 12
            // fully selected, a typed 0 would lead and is refused.
            const int caret = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
            const int selected = edit->hasSelectedText() ? int(edit->selectedText().size()) : 0;
            // Returning true drops the key before the spin box sees it. The limit is read from the
            // box each time, because the mode handlers change it.
            if (!AcceptGroupDigit(edit->text(), caret, selected, typed.at(0), GroupNumBox->maximum()))
                return true;
        }
    } else if (type == QEvent::MouseMove) {
        const auto* move = static_cast<QMouseEvent*>(event);
        if (move->buttons() & Qt::LeftButton) {
            // Tile geometry is relative to the scrolled content, so the global position is mapped
            // there; that also accounts for the scroll offset.
            const QPoint at = StudentSbox->widget()->mapFromGlobal(move->globalPosition().toPoint());
            for (TStudentFrame* tile : FTiles)
                if (tile->geometry().contains(at)) {
                    TileMouseMove(tile);
                    break;
                }
        }
    }
    return TBaseForm::eventFilter(watched, event);
}

void TGroupForm::FormResize() {
    TBaseForm::FormResize();
    Arrange();
}

void TGroupForm::Arrange() {
    FWall->Place(FTiles, FWall->Layout(int(FTiles.size()), false, {StretchRows}));
}

// Counts the current roster, not the tiles, which the constructor makes once. The cap for dealing
// and the member range follow this number, while the limit of the group count follows the tiles.
int TGroupForm::RosterSize() const {
    TModelLock lock;
    return Students ? int(Students->size()) : 0;
}

TGroupMode TGroupForm::CurrentMode() const {
    // The buttons stand in the modes' order, random first.
    for (std::size_t i = 0; i < FModeButtons.size(); ++i)
        if (FModeButtons[i]->isChecked()) return GroupModeOf(qint32(i) + 1);
    return TGroupMode::None;
}

void TGroupForm::SetGroup(TStudentFrame* tile, int group) {
    TModelLock lock;
    if (TStudent* student = tile->Student()) student->groupId = group;
}

int TGroupForm::GroupOf(TStudentFrame* tile) const {
    TModelLock lock;
    const TStudent* student = tile->Student();
    return student ? student->groupId : 0;
}

// A group button hidden by a lowered count can still be checked, and then no group is selected.
// isHidden tests the button's own flag; isVisible would also be false while the dialog itself is
// not shown.
int TGroupForm::SelectedGroup() const {
    for (std::size_t i = 0; i < FGroupNumButtons.size(); ++i)
        if (FGroupNumButtons[i]->isChecked() && !FGroupNumButtons[i]->isHidden()) return int(i) + 1;
    return 0;
}

// Deals a group to each tile in tile order and stores the numbers under one lock. The cap comes
// from the roster: with 30 tiles, 32 students and 6 groups it is 37 / 6, cut to 6. With fewer than
// two tiles, or a group count of 0, the students keep the numbers they have.
void TGroupForm::Deal(int maxDraws) {
    if (FTiles.size() < 2) return;
    const std::vector<int> groups =
        DealGroups(int(FTiles.size()), RosterSize(), GroupNumBox->value(), maxDraws, FRandom);
    if (groups.empty()) return;
    {
        TModelLock lock;
        for (std::size_t i = 0; i < FTiles.size(); ++i)
            if (TStudent* student = FTiles[i]->Student()) student->groupId = groups[i];
    }
    for (TStudentFrame* tile : FTiles)
        tile->SetBadgeMode(2);
}

void TGroupForm::ClearGroups() {
    {
        TModelLock lock;
        for (TStudentFrame* tile : FTiles)
            if (TStudent* student = tile->Student()) student->groupId = 0;
    }
    for (TStudentFrame* tile : FTiles)
        tile->SetBadgeMode(2);
}

// Has the last word on OK: the handlers that enable the button call this at their end, so with
// fewer than two tiles it goes off again and the hint shows.
void TGroupForm::KeepOkForFewStudents() {
    if (FTiles.size() >= 2) return;
    HiteLabel->setVisible(true);
    OkBtn->setEnabled(false);
}

void TGroupForm::ShowGroupButtons(int count) {
    // A count of 6 shows indexes 0 to 5, the buttons labelled 1 to 6.
    for (std::size_t k = 0; k < FGroupNumButtons.size(); ++k)
        FGroupNumButtons[k]->setVisible(count > int(k));
}

void TGroupForm::SetMaxBoxRange() {
    // The value can be 0: with fewer than two tiles the maximum is 0, and Qt lowers the minimum
    // along with it.
    if (GroupNumBox->value() < 1) return;
    // For 30 students, going from 6 groups to 5 moves the range from 5..7 to 6..9, so a chosen 7
    // stays and a 5 becomes 6.
    const TMemberRange range = MaxMembersRange(RosterSize(), GroupNumBox->value());
    // Qt keeps the value inside and moves it to the nearer bound.
    MaxBox->setRange(range.Min, range.Max);
}

void TGroupForm::RandomBtnClick() {
    ParamsBox->setVisible(true);
    // A maximum below the present value lowers that value at once and so runs GroupNumBoxChange;
    // the deal further down replaces whatever that call dealt.
    GroupNumBox->setMaximum(GroupCountMaximum(int(FTiles.size()), TGroupMode::Random));
    GroupNumBar->setVisible(false);
    HiteLabel->setVisible(false);
    MaxLabel->setVisible(false);
    MaxBox->setVisible(false);
    // A tile gets up to 100 draws to find a group with room. GroupNumBoxChange allows only 10, so
    // there a tile ends up in a full group more easily.
    Deal(100);
    OkBtn->setEnabled(true);
    KeepOkForFewStudents();
}

// Copies each student's preGroup into groupId, so the later steps read one field in every mode. OK
// starts enabled, and a single preset outside 1 to the number of tiles turns it off.
void TGroupForm::PregroupBtnClick() {
    ParamsBox->setVisible(false);
    HiteLabel->setVisible(false);
    OkBtn->setEnabled(true);
    const int tiles = int(FTiles.size());
    for (TStudentFrame* tile : FTiles) {
        int preset = 0;
        {
            TModelLock lock;
            if (TStudent* student = tile->Student()) {
                preset = student->preGroup;
                student->groupId = preset;
            }
        }
        tile->SetBadgeMode(1);
        if (preset < 1 || preset > tiles) {
            HiteLabel->setVisible(true);
            OkBtn->setEnabled(false);
        }
        // The maximum is raised first, because Qt would otherwise clamp the new value to the old
        // limit. FormGroups passes the value on as the group count, so it has to reach the highest
        // preset: at value 6 and maximum 8, a preset of 10 lifts both to 10.
        if (GroupNumBox->maximum() < preset) GroupNumBox->setMaximum(preset);
        if (GroupNumBox->value() < preset) GroupNumBox->setValue(preset);
    }
    KeepOkForFewStudents();
}

// Starts with nobody grouped, so OK stays off until CheckComplete finds a group on every tile. The
// group buttons are shown after the maximum is set, since that can lower the count they follow:
// coming from random mode with 40 tiles and 12 groups, the count drops to 9 and all nine buttons
// appear.
void TGroupForm::TeacherBtnClick() {
    const int tiles = int(FTiles.size());
    ParamsBox->setVisible(true);
    GroupNumBox->setMaximum(GroupCountMaximum(tiles, TGroupMode::Teacher));
    GroupNumBar->setVisible(true);
    MaxLabel->setVisible(false);
    MaxBox->setVisible(false);
    ClearGroups();
    HiteLabel->setVisible(true);
    if (tiles > 0) OkBtn->setEnabled(false);
    ShowGroupButtons(GroupNumBox->value());
    KeepOkForFewStudents();
}

void TGroupForm::FreeBtnClick() {
    ParamsBox->setVisible(true);
    GroupNumBox->setMaximum(GroupCountMaximum(int(FTiles.size()), TGroupMode::Free));
    GroupNumBox->setVisible(true);
    GroupNumBar->setVisible(false);
    HiteLabel->setVisible(false);
    MaxLabel->setVisible(true);
    MaxBox->setVisible(true);
    if (GroupNumBox->value() >= 1) {
        // Entering the mode sets the limit back to the smallest that holds everyone, 5 for 30
        // students in 6 groups, whereas SetMaxBoxRange keeps the teacher's choice if it still
        // fits.
        const TMemberRange range = MaxMembersRange(RosterSize(), GroupNumBox->value());
        MaxBox->setRange(range.Min, range.Max);
        MaxBox->setValue(range.Min);
    }
    ClearGroups();
    OkBtn->setEnabled(true);
    KeepOkForFewStudents();
}

// Highlights the members of the group just chosen; later clicks and painting keep the highlight in
// step with membership.
void TGroupForm::GroupNum1Click(int group) {
    for (TStudentFrame* tile : FTiles)
        tile->SetHighlighted(GroupOf(tile) == group);
}

// Runs when the value changes by typing, by a lowered maximum or by the handheld's request. In
// preset mode the count moves no student, so only the closing check applies.
void TGroupForm::GroupNumBoxChange() {
    const int count = GroupNumBox->value();
    switch (CurrentMode()) {
    case TGroupMode::Teacher: {
        ShowGroupButtons(count);
        bool emptied = false;
        {
            TModelLock lock;
            // With the count lowered from 6 to 4, students in groups 5 and 6 fall back to 0, while
            // those in 1 to 4 keep their group.
            for (TStudentFrame* tile : FTiles)
                if (TStudent* student = tile->Student(); student && student->groupId > count) {
                    student->groupId = 0;
                    emptied = true;
                }
        }
        // A student lost his group: OK waits until he has one again.
        if (emptied) OkBtn->setEnabled(false);
        for (TStudentFrame* tile : FTiles) {
            if (GroupOf(tile) == 0) tile->SetHighlighted(false);
            tile->Refresh();
        }
        break;
    }
    case TGroupMode::Free:
        SetMaxBoxRange();
        break;
    case TGroupMode::Random:
        Deal(10);
        break;
    default:
        break;
    }
    KeepOkForFewStudents();
}

// Toggles membership: a member of the chosen group leaves it, and anyone else joins it, also out
// of another group. Outside teacher mode, or with no group selected, a click changes nothing.
void TGroupForm::TileClick(TStudentFrame* tile) {
    if (!TeacherBtn->isChecked()) return;
    const int selected = SelectedGroup();
    if (selected == 0) return;
    const bool member = GroupOf(tile) == selected;
    SetGroup(tile, member ? 0 : selected);
    tile->SetHighlighted(!member);
    CheckComplete();
}

// Only adds, unlike TileClick: one drag sends many moves over the same tile, and toggling would
// switch the student in and out.
void TGroupForm::TileMouseMove(TStudentFrame* tile) {
    if (!TeacherBtn->isChecked()) return;
    const int selected = SelectedGroup();
    if (selected != 0 && GroupOf(tile) != selected) {
        SetGroup(tile, selected);
        tile->SetHighlighted(true);
    }
    CheckComplete();
}

// Works out the hint and OK afresh from all tiles, assuming completeness until one tile has no
// group from 1 to 9, the range of the group buttons.
void TGroupForm::CheckComplete() {
    HiteLabel->setVisible(false);
    OkBtn->setEnabled(true);
    for (TStudentFrame* tile : FTiles) {
        const int group = GroupOf(tile);
        if (group < 1 || group > 9) {
            HiteLabel->setVisible(true);
            OkBtn->setEnabled(false);
            break;
        }
    }
    KeepOkForFewStudents();
}

void TGroupForm::ApplyStoredGrouping(int) {}

void TGroupForm::RefreshTiles() {
    for (TStudentFrame* tile : FTiles)
        tile->Refresh();
    // The handheld's record counts the roster, which may have grown.
    RefreshWinStat();
}

// Any answer but the confirming one returns with the dialog still open and nothing formed.
// Agreeing to the first question turns allowApply off, so that check no longer applies on the next
// press.
void TGroupForm::OkBtnClick() {
    if (SysConfig && SysConfig->allowApply && FixedByRoster(CurrentMode())) {
        QMessageBox ask(
            QMessageBox::Question, windowTitle(),
            QStringLiteral("在“允许动态创建学生列表”模式下，采用“预设分组”和“手动分组”会造成后续添加的学生"
                           "不能被分组。\n是否现在取消“动态创建学生列表”功能以完成分组？"),
            QMessageBox::Yes | QMessageBox::No, this);
        Named(&ask, "AutoJoinBox");
        ask.setDefaultButton(QMessageBox::Yes);
        if (ask.exec() != QMessageBox::Yes) return;
        SysConfig->allowApply = false;
    }
    if (GroupNumBox->value() > 9 && HasSignedInStudentBelowVersion(1)) {
        // Allocated on the heap because the method returns while the box is still showing;
        // WA_DeleteOnClose frees it once the teacher closes it.
        auto* refusal = Named(
            new QMessageBox(QMessageBox::Critical, windowTitle(),
                            QStringLiteral("系统发现有不支持大于9组的旧版本客户端接入，请升级客户端后再试。"),
                            QMessageBox::Ok, this),
            "OldClientBox");
        refusal->setAttribute(Qt::WA_DeleteOnClose);
        refusal->show();
        return;
    }
    QMessageBox once(QMessageBox::Question, windowTitle(),
                     QStringLiteral("一节课只支持一次分组，请确认分组信息准确。"),
                     QMessageBox::Ok | QMessageBox::Cancel, this);
    Named(&once, "OnceBox");
    once.setDefaultButton(QMessageBox::Ok);
    if (once.exec() != QMessageBox::Ok) return;
    FormGroups();
}

// Makes OkBtnClick's checks in the same order but opens no dialog: the handheld gets 0 for OK
// being off, -2 for a mode fixed by the roster while allowApply is on, -3 for more than nine
// groups with an old client signed in, and 1 after FormGroups ran. Unlike the dialog, it leaves
// allowApply alone.
int TGroupForm::Confirm() {
    // OK off means nothing complete to form: too few students, or some without a group.
    if (!OkBtn->isEnabled()) return 0;
    if (SysConfig && SysConfig->allowApply && FixedByRoster(CurrentMode())) return -2;
    if (GroupNumBox->value() > 9 && HasSignedInStudentBelowVersion(1)) return -3;
    FormGroups();
    return 1;
}

// Without a lesson it returns early and the dialog stays open. If BuildTeams throws, formed stays
// None and the dialog still closes.
void TGroupForm::FormGroups() {
    const TGroupMode mode = CurrentMode();
    TGroupMode formed = TGroupMode::None;
    try {
        TModelLock lock;
        if (!CurrentLesson) return;
        CurrentLesson->BuildTeams(mode, GroupNumBox->value(), MaxBox->value());
        // Read back from the lesson, so the push below follows what was formed there, not the
        // button checked here.
        formed = CurrentLesson->GroupMode();
    } catch (const TModelException&) {
        // Grouped meanwhile (a lesson groups once): the groups formed first stay.
        qCWarning(lcGrouping) << "the lesson is grouped already";
    }
    // The lock ended with the try block, so the server is called without it.
    if (DmServer) {
        if (formed == TGroupMode::Free)
            DmServer->PushSelectGroup();
        else if (PlacesByNumber(formed))
            DmServer->PushGroup();
    }
    close();
}

// Takes two requests: 2 chooses a mode, 1 sets the numbers and confirms. Confirm goes by the
// checked mode button, not by the mode in opt, so the mode has to be chosen beforehand. Any other
// fun returns 0.
int TGroupForm::DoWinOpt(int fun, const omx3::GroupOptPb& opt) {
    switch (fun) {
    case 1:
        if (GroupModeOf(opt.groupmode()) == TGroupMode::Free) {
            // The group count goes first: in free mode its change resets the range of MaxBox,
            // which then clamps the requested limit. For 30 students and 5 groups the range is 6
            // to 9, so a requested 12 becomes 9.
            GroupNumBox->setValue(opt.groupnum());
            MaxBox->setValue(opt.groupmax());
        } else if (GroupModeOf(opt.groupmode()) == TGroupMode::Random) {
            // A changed count deals the tiles again through GroupNumBoxChange before Confirm runs;
            // an unchanged one keeps the present deal.
            GroupNumBox->setValue(opt.groupnum());
        }
        return Confirm();
    case 2:
        switch (GroupModeOf(opt.groupmode())) {
        case TGroupMode::Random:
            // Called directly because setChecked does not emit clicked, the signal the handler is
            // connected to.
            RandomBtnClick();
            RandomBtn->setChecked(true);
            break;
        case TGroupMode::Preset:
            ApplyStoredGrouping(opt.groupidx());
            PregroupBtn->setChecked(true);
            break;
        case TGroupMode::Free:
            FreeBtnClick();
            FreeBtn->setChecked(true);
            break;
        default:
            break;
        }
        return 1;
    default:
        return 0;
    }
}

void TGroupForm::CloseBtnClick() {
    close();
}

void TGroupForm::FormShow() {
    TBaseForm::FormShow();
    PushTState();
}

void TGroupForm::FillWinStat(omx3::GroupWinPb& win) const {
    win.set_stucnt(RosterSize());
}
