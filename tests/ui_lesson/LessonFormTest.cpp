// The more-tools dialog in a lesson: the state it shows and reports to the handheld, one
// PUSH_STAT to the devices for each switch that changes something and none otherwise, the
// second sign-in question, its hiding behind the sign-in board, and its end with the lesson.
#include "LessonFixture.h"
#include "ListenerPeers.h"

#include "Communal.pb.h"
#include "ModalDriver.h"
#include "TDmServerTestHooks.h"
#include "TLesson.h"
#include "TLessonBiz.pb.h"
#include "TSysConfig.h"
#include "forms/grouping/TGroupForm.h"
#include "forms/marking/TGroupScoreForm.h"
#include "forms/signin/TSignInForm.h"
#include "forms/tools/TLessonForm.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

// Puts a two-student lesson on screen and lets the tests build the more-tools dialog by hand, set
// its switches or call its click handlers, and compare what follows. State goes in through the
// globals SysConfig and CurrentLesson and through the media recorder, and must be set before the
// dialog that should show it is made. Results come back through the dialog's controls, the
// LessonForm slot, Report(), the recorder and, for pushes, a connected device.
class LessonFormTest : public TLessonTest {
protected:
    // The deletes must come after BeginAndSettle, which waits until the sign-in board has opened
    // and the receiver has started; done earlier, the board could still appear during a test.
    // Deleting an empty slot does nothing, so it does not matter whether the course dialog was up.
    // The flush finishes deletions that were only queued.
    void SetUp() override {
        TLessonTest::SetUp();
        BeginAndSettle();
        delete SignInForm.data();
        delete StudentForm.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // FillWinStat is static, so the report can be read with no dialog open, as the test of the
    // lesson's end does.
    static omx3::ClassOverWinPb Report() {
        omx3::ClassOverWinPb win;
        TLessonForm::FillWinStat(win);
        return win;
    }
};

TEST_F(LessonFormTest, ShowsAndReportsTheLessonsState) {
    const struct {
        const char* what;
        bool grouped, secondStarted;
        // Two bits: 2 lets the user change the switch, 1 is its position. So 2 shows it enabled
        // and unchecked, 1 shows it disabled and checked, and 3 shows it enabled and checked.
        int screenshotStat;
        bool broadcasting;
    } cases[] = {
        {"plain lesson", false, false, 3, false},
        {"grouped", true, false, 3, false},
        {"screen shots fixed and off", false, false, 0, false},
        {"screen shots fixed and on", false, false, 1, false},
        {"screen shots changeable, off", false, false, 2, false},
        {"broadcast running", false, false, 3, true},
        // Last: a lesson's second sign-in cannot be taken back.
        {"second sign-in started", false, true, 3, false},
    };
    for (const auto& c : cases) {
        {
            // The lock covers the writes to the lesson and is released before the dialog is built.
            TModelLock lock;
            CurrentLesson->groupMode = c.grouped ? 1 : 0;
            if (c.secondStarted && !CurrentLesson->IsSecondSignInStarted())
                CurrentLesson->StartSecondSignIn();
        }
        SysConfig->screenshotStat = c.screenshotStat;
        media.broadcasting = c.broadcasting;
        QPointer<TLessonForm> form = new TLessonForm();
        form->show();
        EXPECT_EQ(LessonForm.data(), form.data()) << c.what;
        EXPECT_EQ(form->GroupLabel->text(),
                  c.grouped ? QStringLiteral("分组得分") : QStringLiteral("学生分组"))
            << c.what;
        EXPECT_EQ(form->SecondImg->isEnabled(), !c.secondStarted) << c.what;
        EXPECT_EQ(form->ScreenshotSwitch->isEnabled(), (c.screenshotStat & 2) != 0) << c.what;
        EXPECT_EQ(form->ScreenshotSwitch->isChecked(), (c.screenshotStat & 1) != 0) << c.what;
        EXPECT_EQ(form->BroadcastSwitch->isChecked(), c.broadcasting) << c.what;
        EXPECT_TRUE(form->BroadcastSwitch->isEnabled() && form->AirplaySwitch->isEnabled()) << c.what;
        EXPECT_EQ(SysConfig->screenshotStat, c.screenshotStat)
            << c.what << ": setting the switches changes nothing";
        const omx3::ClassOverWinPb win = Report();
        // An unset protobuf field reads as 0, so without the presence check a report that never
        // filled these fields would still pass in the plain case.
        EXPECT_TRUE(win.has_group() && win.has_secondsign());
        EXPECT_EQ(win.group(), c.grouped ? 1 : 0) << c.what;
        EXPECT_EQ(win.secondsign(), c.secondStarted ? 1 : 0) << c.what;
        // Only the close button, placed beside the (absent) bar: centred on the screen.
        EXPECT_FALSE(form->MinImg->isVisible() || form->MaxImg->isVisible());
        EXPECT_EQ(form->size(), QSize(520, 624));
        delete form.data();
        EXPECT_TRUE(LessonForm.isNull());
    }
}

TEST_F(LessonFormTest, EachSwitchChangeTellsTheDevicesOnce) {
    TListenerPeers device(server->TcpPort(), 1, 60);
    const std::vector<quint16> ports = device.Ports();
    ASSERT_EQ(ports.size(), 1u);
    // The bind is tried again until it succeeds, so the device belongs to a student before the
    // first switch changes.
    ASSERT_TRUE(
        ProcessUntil([&] { return TDmServerTestHooks::BindUser(*server, ports[0], RosterStudent(1)); }));
    // Known starting values make the first use of each switch a real change: screen shots on and
    // changeable, mirroring off.
    SysConfig->screenshotStat = 3;
    SysConfig->airplay = false;
    auto* form = new TLessonForm();
    form->show();

    const struct {
        const char* what;
        std::function<void()> act;
        int pushes;
    } steps[] = {
        {"broadcast on", [&] { form->BroadcastSwitch->setChecked(true); }, 1},
        {"broadcast already stopped elsewhere, switch off",
         [&] {
             // Writing the recorder's flag directly plays a broadcast that ended without the
             // switch. Turning the switch off then finds nothing to stop, so no push is due.
             media.broadcasting = false;
             form->BroadcastSwitch->setChecked(false);
         },
         0},
        {"broadcast already running elsewhere, switch on",
         [&] {
             media.broadcasting = true;
             form->BroadcastSwitch->setChecked(true);
         },
         0},
        {"screen shots off", [&] { form->ScreenshotSwitch->setChecked(false); }, 1},
        {"screen shots on", [&] { form->ScreenshotSwitch->setChecked(true); }, 1},
        {"mirroring on, receiver started", [&] { form->AirplaySwitch->setChecked(true); }, 1},
        {"mirroring off", [&] { form->AirplaySwitch->setChecked(false); }, 1},
        {"mirroring on, receiver running", [&] { form->AirplaySwitch->setChecked(true); }, 1},
    };
    // The steps add up to 1+0+0+1+1+1+1+1 = 6 pushes. They are compared only as a total, once the
    // device has reported.
    int expected = 0;
    for (const auto& step : steps) {
        step.act();
        expected += step.pushes;
    }
    EXPECT_TRUE(media.broadcasting);
    // Off and on again must come back to 3: switching the position bit leaves the changeable bit
    // alone.
    EXPECT_EQ(SysConfig->screenshotStat, 3);
    EXPECT_TRUE(SysConfig->airplay);
    const std::vector<TMirrorStart> starts = media.Starts();
    // The lesson's begin started the receiver once already; the switch found it running.
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].Name, QByteArray("ZELKO_sx"));

    // Every push handed over before the lesson's end closes the device.
    ASSERT_TRUE(TDmServerTestHooks::WaitPushesDone(*server, 20000));
    DmMain->EndLesson();
    const QJsonObject report = device.Report();
    const QJsonArray pushes =
        report[QStringLiteral("devices")].toArray().at(0).toObject()[QStringLiteral("pushes")].toArray();
    // The device lists every command pushed to it, so only PUSH_STAT is counted.
    int stats = 0;
    for (const QJsonValue& cmd : pushes)
        if (cmd.toInt() == omx3::PUSH_STAT) ++stats;
    EXPECT_EQ(stats, expected) << QJsonDocument(report).toJson().toStdString();
}

TEST_F(LessonFormTest, MirroringSwitchStartsAStoppedReceiver) {
    // The lesson's begin left the receiver marked as running, and the switch starts only a stopped
    // one. That first start stays in the list, hence the count taken before.
    media.receiverRunning = false;
    const size_t before = media.Starts().size();
    SysConfig->airplay = false;
    auto* form = new TLessonForm();
    form->AirplaySwitch->setChecked(true);
    // No waiting here: the start must be recorded by the time setChecked returns.
    ASSERT_EQ(media.Starts().size(), before + 1);
    const TMirrorStart start = media.Starts().back();
    EXPECT_EQ(start.Name, QByteArray("ZELKO_sx"));
    EXPECT_EQ(QSize(start.MaxWidth, start.MaxHeight), QSize(1920, 1080));
    delete form;
}

TEST_F(LessonFormTest, SecondSignInAsksFirst) {
    auto* form = new TLessonForm();
    form->show();
    TModalDriver modal;
    // The answer has to be lined up before the click, because SecondImgClick returns only after
    // its question box is answered.
    modal.Expect([](QWidget* box) { static_cast<QMessageBox*>(box)->button(QMessageBox::Cancel)->click(); });
    form->SecondImgClick();
    EXPECT_EQ(modal.texts, QStringList{QStringLiteral("“二次签到”功能每堂课只能发起一次，是否立刻开始？")});
    EXPECT_TRUE(form->SecondImg->isEnabled());
    EXPECT_EQ(Report().secondsign(), 0);
    {
        // The inner scope gives the lock back before the second click, which changes the lesson.
        TModelLock lock;
        EXPECT_FALSE(CurrentLesson->IsSecondSignInStarted());
    }
    modal.Expect(TModalDriver::Ok);
    form->SecondImgClick();
    EXPECT_FALSE(form->SecondImg->isEnabled());
    EXPECT_EQ(Report().secondsign(), 1);
    TModelLock lock;
    EXPECT_TRUE(CurrentLesson->IsSecondSignInStarted());
}

TEST_F(LessonFormTest, HiddenBehindItsToolsAndGoneWithTheLesson) {
    QPointer<TLessonForm> form = new TLessonForm();
    form->show();
    form->SigninImgClick();
    EXPECT_FALSE(form->isVisible());
    ASSERT_FALSE(SignInForm.isNull());
    EXPECT_TRUE(SignInForm->isVisible());
    SignInForm->close();
    // The dialog need not be back as soon as close() returns, so this waits up to five seconds.
    // Testing the pointer first keeps a dialog deleted meanwhile from being used.
    ASSERT_TRUE(ProcessUntil([&] { return form && form->isVisible(); }, 5000))
        << "back when the board closes";

    // The grouping tool is the dialog's own: it goes with it.
    form->GroupImgClick();
    EXPECT_FALSE(form->isVisible());
    // A guarded pointer of its own shows the destruction of this very widget, not merely that the
    // GroupForm slot was emptied.
    QPointer<QWidget> grouping = GroupForm.data();
    ASSERT_FALSE(grouping.isNull());
    // The handheld ends the lesson while the dialog hides behind its tool.
    DmMain->EndLesson();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The result is not checked here; a timeout shows up in the expectations that follow.
    ProcessUntil([&] { return form.isNull(); }, 3000);
    EXPECT_TRUE(form.isNull());
    EXPECT_TRUE(grouping.isNull());
    EXPECT_TRUE(LessonForm.isNull());
    // With neither dialog nor lesson left, the report must still work and give 0.
    EXPECT_EQ(Report().secondsign(), 0);
}

TEST_F(LessonFormTest, GroupedLessonOpensTheScoreChart) {
    {
        TModelLock lock;
        // Mode 2 counts as grouped just as mode 1 does in the first test, so the same button opens
        // the score chart instead of the grouping dialog.
        CurrentLesson->groupMode = 2;
    }
    QPointer<TLessonForm> form = new TLessonForm();
    form->show();
    form->GroupImgClick();
    ASSERT_FALSE(GroupScoreForm.isNull());
    EXPECT_TRUE(GroupForm.isNull());
    QPointer<QWidget> chart = GroupScoreForm.data();
    // The chart must go in the same call, with no events run in between: it is destroyed along
    // with the dialog, not queued for later.
    delete form.data();
    EXPECT_TRUE(chart.isNull());
}

} // namespace
