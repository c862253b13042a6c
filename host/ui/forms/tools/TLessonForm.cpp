/*
 * The constructor lays out the widgets, loads them from the current lesson and settings, and only
 * then connects the handlers. Two tool handlers open another form and hide this one, while the
 * second sign-in asks for confirmation first. Each switch handler compares its box with the state
 * in force, applies a difference and reports it through PushStat. LessonFormState holds what other
 * threads may read of the dialog, so it is written under TModelLock; PushTState follows when the
 * dialog is shown and when the second sign-in starts.
 */
#include "TLessonForm.h"

#include "ControlLooks.h"
#include "Fonts.h"
#include "FormRegistry.h"
#include "MediaControl.h"
#include "ModelLock.h"
#include "Named.h"
#include "TDmMain.h"
#include "TDmServer.h"
#include "TFrameRect.h"
#include "TIconImage.h"
#include "TLesson.h"
#include "TLessonFormState.h"
#include "TSubject.h"
#include "TSysConfig.h"
#include "TZkDisplay.h"
#include "WinStatReport.h"
#include "forms/grouping/TGroupForm.h"
#include "forms/marking/TGroupScoreForm.h"
#include "forms/signin/TSignInForm.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {

TBaseDesign Design() {
    return FixedDesign(QStringLiteral("LessonForm"), QStringLiteral("更多"), {520, 624});
}

QLabel* Label(QWidget* parent, const char* name, const QString& text, QRect place, int size,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* label = Named(new QLabel(text, parent), name, place);
    label->setFont(PixelFont(size));
    label->setAlignment(align);
    return label;
}

QLabel* Note(QWidget* parent, const char* name, const QString& text, int y) {
    QLabel* label = Label(parent, name, text, QRect(20, y, 353, 22), 14);
    SetFontColor(label, QColor(0x66, 0x66, 0x66));
    return label;
}

// The captions are centred under these icons: x 119 plus half of 50 gives 144, as does
// GroupLabel's 109 plus half of 70. Move both together.
TIconImage* Tool(QWidget* parent, const char* name, int tag, int x) {
    auto* image = Named(new TIconImage(parent, tag), name, QRect(x, 68, 50, 50));
    image->setCursor(Qt::PointingHandCursor);
    return image;
}

QCheckBox* Switch(QWidget* parent, const char* name, int y) {
    auto* box = Named(new QCheckBox(parent), name, QRect(456, y, 44, 20));
    SetStyleLookup(box, "switchstyle");
    return box;
}

// With no current lesson the answer is false. The lock is released on return, so a caller gets a
// snapshot and must ask again when it matters.
bool LessonGrouped() {
    TModelLock lock;
    return CurrentLesson && CurrentLesson->Grouped();
}

void PushStat() {
    if (DmServer) DmServer->PushStat();
}

} // namespace

TLessonForm::TLessonForm(QObject* owner) : TBaseForm(Design(), owner) {
    KeepInSlot(this, LessonForm);
    PlaceBesideButtonBar();

    Label1 = Label(ClientRect, "Label1", QStringLiteral("功能"), QRect(10, 10, 60, 22), 20);
    GroupImg = Tool(ClientRect, "GroupImg", 7, 119);
    SecondImg = Tool(ClientRect, "SecondImg", 8, 235);
    SigninImg = Tool(ClientRect, "SigninImg", 9, 351);
    GroupLabel = Label(ClientRect, "GroupLabel", QStringLiteral("学生分组"), QRect(109, 128, 70, 22), 16,
                       Qt::AlignCenter);
    Label3 =
        Label(ClientRect, "Label3", QStringLiteral("二次签到"), QRect(225, 128, 70, 22), 16, Qt::AlignCenter);
    Label4 =
        Label(ClientRect, "Label4", QStringLiteral("签到详情"), QRect(341, 128, 70, 22), 16, Qt::AlignCenter);
    Line1 = Named(new QFrame(ClientRect), "Line1", QRect(10, 174, 490, 1));
    SetFillColor(Line1, QColor(0xA9, 0xA9, 0xA9)); // dark grey
    Label5 = Label(ClientRect, "Label5", QStringLiteral("设置"), QRect(10, 184, 60, 22), 20);
    Label(ClientRect, "Label6", QStringLiteral("屏幕广播"), QRect(20, 224, 120, 22), 18);
    Note(ClientRect, "Label7", QStringLiteral("学生端可以收看教学屏幕"), 248);
    BroadcastSwitch = Switch(ClientRect, "BroadcastSwitch", 224);
    Label(ClientRect, "Label8", QStringLiteral("手机投屏"), QRect(20, 300, 120, 22), 18);
    Note(ClientRect, "Label9", QStringLiteral("允许学生将自己的屏幕显示到教学大屏上"), 324);
    AirplaySwitch = Switch(ClientRect, "AirplaySwitch", 300);
    Label(ClientRect, "Label10", QStringLiteral("截屏笔记"), QRect(20, 376, 120, 22), 18);
    Note(ClientRect, "Label11", QStringLiteral("允许学生端截取教师屏幕作为课堂笔记"), 400);
    ScreenshotSwitch = Switch(ClientRect, "ScreenshotSwitch", 376);

    BtnLayout = Named(new QWidget(ClientRect), "BtnLayout", QRect(0, 572 - 50, 510, 50));
    ExitBtn = DialogButton(BtnLayout, "ExitBtn", QStringLiteral("关    闭"), QRect(402, 7, 100, 32),
                           TButtonStyle::Second);

    for (TIconImage* tool : {GroupImg, SecondImg, SigninImg})
        UseTwoStateIcon(tool);

    bool secondStarted = false;
    {
        // The lock covers only this read; its block ends before SetSecondSignStarted, which takes
        // the lock itself.
        TModelLock lock;
        secondStarted = CurrentLesson && CurrentLesson->IsSecondSignInStarted();
    }
    SetSecondSignStarted(secondStarted);
    const bool lessonOpen = DmMain && DmMain->IsLessonOpen();
    BroadcastSwitch->setEnabled(lessonOpen);
    AirplaySwitch->setEnabled(lessonOpen);
    BroadcastSwitch->setChecked(IsBroadcasting());
    AirplaySwitch->setChecked(SysConfig && SysConfig->airplay);
    // Bit 2 makes the switch usable while a lesson is open, bit 1 is its position. So 3 is usable
    // and on, 2 usable and off, 1 on but greyed out. Without a configuration 3 is assumed.
    const int stat = SysConfig ? SysConfig->screenshotStat.load() : 3;
    ScreenshotSwitch->setEnabled(lessonOpen && (stat & 2));
    ScreenshotSwitch->setChecked(stat & 1);

    // Wired after the states are set; each handler also compares before it acts.
    connect(GroupImg, &TIconImage::Click, this, &TLessonForm::GroupImgClick);
    connect(SecondImg, &TIconImage::Click, this, &TLessonForm::SecondImgClick);
    connect(SigninImg, &TIconImage::Click, this, &TLessonForm::SigninImgClick);
    connect(ExitBtn, &QPushButton::clicked, this, &TLessonForm::ExitBtnClick);
    connect(BroadcastSwitch, &QCheckBox::toggled, this, &TLessonForm::BroadcastSwitchSwitch);
    connect(AirplaySwitch, &QCheckBox::toggled, this, &TLessonForm::AirplaySwitchSwitch);
    connect(ScreenshotSwitch, &QCheckBox::toggled, this, &TLessonForm::ScreenshotSwitchSwitch);
}

// Resetting the whole record also clears the open flag, so readers stop seeing a dialog that has
// gone.
TLessonForm::~TLessonForm() {
    TModelLock lock;
    LessonFormState = {};
}

// Also marks the dialog as open, which is why the constructor calls it even when no second sign-in
// has started.
void TLessonForm::SetSecondSignStarted(bool started) {
    SecondImg->setEnabled(!started);
    TModelLock lock;
    LessonFormState.open = true;
    LessonFormState.secondSignStarted = started;
}

void TLessonForm::FillWinStat(omx3::ClassOverWinPb& win) {
    FillClassOverWin(win);
}

// The caption is settled at each show, while GroupImgClick asks again whether the lesson is
// grouped, so the click follows the state at that moment.
void TLessonForm::FormShow() {
    TBaseForm::FormShow();
    if (LessonGrouped()) GroupLabel->setText(QStringLiteral("分组得分"));
    PushTState();
}

void TLessonForm::GroupImgClick() {
    // Owned by this dialog: it goes when this one goes.
    QWidget* tool = nullptr;
    if (!LessonGrouped())
        tool = new TGroupForm(this);
    else if (!(tool = GroupScoreForm.data())) // an open chart comes up again, as it is
        tool = CreateInSlot<TGroupScoreForm>(GroupScoreForm, this);
    // Hidden, not closed, because this dialog may own the tool about to be shown.
    hide();
    // An open chart may already be visible, and show() alone would not bring it to the front.
    tool->show();
    tool->raise();
    tool->activateWindow();
}

// The board gets no owner, so unlike the grouping tools its life is not tied to this dialog.
void TLessonForm::SigninImgClick() {
    auto* board = new TSignInForm();
    board->show();
    hide();
}

void TLessonForm::SecondImgClick() {
    QMessageBox box(QMessageBox::Information, windowTitle(),
                    QStringLiteral("“二次签到”功能每堂课只能发起一次，是否立刻开始？"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    Named(&box, "SecondSignInBox");
    box.setDefaultButton(QMessageBox::Ok);
    // exec() blocks here until the box is answered; anything but OK leaves the lesson and the icon
    // as they were.
    if (box.exec() != QMessageBox::Ok) return;
    if (DmMain) DmMain->StartSecondSignIn();
    // Must come before PushTState, so that the report finds the new flag in LessonFormState.
    SetSecondSignStarted(true);
    PushTState();
}

void TLessonForm::ExitBtnClick() {
    close();
}

void TLessonForm::BroadcastSwitchSwitch() {
    // A toggle that only brings the box in line with the running broadcast ends here, without a
    // second start or stop.
    if (BroadcastSwitch->isChecked() == IsBroadcasting()) return;
    BroadcastSwitch->setEnabled(false);
    if (BroadcastSwitch->isChecked())
        BroadcastStart();
    else
        BroadcastStop();
    BroadcastSwitch->setEnabled(true);
    PushStat();
}

// The setting is stored first; the mirror is started only when switching on finds none running.
// Switching off changes just the setting.
void TLessonForm::AirplaySwitchSwitch() {
    if (!SysConfig || AirplaySwitch->isChecked() == SysConfig->airplay) return;
    AirplaySwitch->setEnabled(false);
    SysConfig->airplay = AirplaySwitch->isChecked();
    if (SysConfig->airplay && !MirrorIsRunning()) {
        QString subject;
        {
            // The name is copied out so that the lock is not held while the mirror starts. Without
            // a subject it stays empty.
            TModelLock lock;
            if (CurrentSubject) subject = CurrentSubject->SubjectName;
        }
        MirrorStart(MirrorStartFor(subject, MirrorMaxSize(*GetPrimaryMonitor())));
    }
    AirplaySwitch->setEnabled(true);
    PushStat();
}

void TLessonForm::ScreenshotSwitchSwitch() {
    if (!SysConfig) return;
    // Bit 2 is kept in both positions: on stores 3, off stores 2. Storing 0 for off would leave
    // the switch disabled the next time the dialog is built.
    const int v = (ScreenshotSwitch->isChecked() ? 1 : 0) | 2;
    if (SysConfig->screenshotStat == v) return;
    SysConfig->screenshotStat = v;
    PushStat();
}
