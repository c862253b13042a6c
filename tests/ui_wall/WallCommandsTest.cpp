// The wall's commands with Python devices on the real device server: the end button in each
// state (and a deadline that passes under its correct-answer dialog), teacher scoring, peer
// marking refused and run with devices that mark, and the lesson's end with the wall, its
// dialogs and a modal marking open while devices submit.
#include "WallFixture.h"

#include "ModalDriver.h"
#include "RequestFixture.h"
#include "TDmServerTestHooks.h"
#include "TMarkFormState.h"
#include "TRandom.h"
#include "TRoomMainForm.h"
#include "forms/marking/TMarkForm.h"
#include "forms/wall/TCorrectForm.h"
#include "forms/wall/TOptionChartForm.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QSpinBox>

namespace {

// The cast is unchecked, so this answer fits only where the next modal is a QMessageBox that has a
// Yes button.
void Yes(QWidget* modal) {
    static_cast<QMessageBox*>(modal)->button(QMessageBox::Yes)->click();
}
// Index 1 is option B of the four that Choice makes by default, so the stored flags become "0100".
void TickBThenOk(QWidget* modal) {
    auto* dialog = static_cast<TCorrectForm*>(modal);
    dialog->OptionBoxes()[1]->setChecked(true);
    dialog->OkBtn->click();
}
// A disabled button ignores click(), so this closes the dialog only while its Cancel is enabled.
void Cancel(QWidget* modal) {
    static_cast<TCorrectForm*>(modal)->CancelBtn->click();
}
QJsonObject MarkReq(const QString& id, int score) {
    return Req(omx3::MARK, "MarkReq",
               {{QStringLiteral("scores"),
                 QJsonArray{QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("score"), score}}}}});
}
// Both ends are inclusive. The lock covers one scan and is released between the polls of
// ProcessUntil, so sign-ins can be recorded meanwhile.
bool Online(int from, int to) {
    TModelLock lock;
    for (int i = from; i <= to; ++i)
        if (!RosterStudent(i)->IsOnline()) return false;
    return true;
}

} // namespace

class WallCommandsTest : public TWallTest {
protected:
    void SetUp() override {
        TWallTest::SetUp();
        // Needs the server, so it follows the base SetUp. A marking sent again would add a second
        // PUSH_MARK, and PeerMarkingWithDevices accepts exactly one per device.
        TDmServerTestHooks::SetResendDelay(*server, 600000); // no re-send of a marking on login
    }
    void TearDown() override {
        // The static pointer refers to a generator on the test's stack, which is gone by now.
        // Clearing it here also covers a test that an ASSERT left early.
        TAnswerForm::PeerMarkRandom = nullptr;
        TWallTest::TearDown();
    }
};

TEST_F(WallCommandsTest, EndButton) {
    Lesson(3);
    // s1 hears the delayed submission opened and closed.
    TDevices devices(
        server->TcpPort(),
        {QJsonObject{{QStringLiteral("frames"), QJsonArray{Awaiting(SignInReq(QStringLiteral("s1"), Ver(2)),
                                                                    omx3::PUSH_CLOSE_ACT_EXTEND_REPLY, 1)}},
                     {QStringLiteral("closeWait"), 0.2}}});
    // The device must be online before the buttons are pressed, or the open and close pushes could
    // go out before it has signed in.
    ASSERT_TRUE(ProcessUntil([] { return Online(1, 1); }));
    TModalDriver driver;
    const struct {
        const char* name;
        // The score decides the path: 0 ends the act without asking, 1 brings the correct-answer
        // dialog first.
        qint32 score;
        TModalDriver::Answer dialog; // empty: no dialog may come
        qint32 status;
        QString text;
        QString corrects;
    } cases[] = {
        {"no score: ended at once",
         0,
         {},
         omx3::AS_CLOSED,
         QStringLiteral("开启延迟提交"),
         QStringLiteral("0000")},
        {"scored, Cancel: keeps running", 1, Cancel, omx3::AS_ACTIVE, QStringLiteral("结束答题"),
         QStringLiteral("0000")},
        {"scored, B and OK: ended", 1, TickBThenOk, omx3::AS_CLOSED, QStringLiteral("开启延迟提交"),
         QStringLiteral("0100")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The driver counts dialogs over all cases, so each case checks only the growth: none,
        // then 0 to 1, then 1 to 2.
        const int seen = int(driver.seen.size());
        TAct* act = Choice(0, c.score);
        QPointer<TAnswerForm> wall = OpenWall(act);
        // Queued before the click, because the dialog runs modally inside CloseBtnClick and must
        // find its answer waiting.
        if (c.dialog) driver.Expect(c.dialog);
        wall->CloseBtnClick(wall->CloseBtn);
        EXPECT_EQ(int(driver.seen.size()) - seen, c.dialog ? 1 : 0);
        EXPECT_EQ(Status(act), c.status);
        EXPECT_EQ(wall->CloseBtn->text(), c.text);
        TModelLock lock;
        EXPECT_EQ(ChoiceOf(act)->corrects, c.corrects);
        delete wall.data();
    }

    // An ended act: delayed submission opens, then closes; the devices hear both.
    TAct* act = Choice(0, 0);
    // With score 0 the first click ends the act without a dialog; the later clicks then toggle
    // delayed submission on the ended act.
    QPointer<TAnswerForm> wall = OpenWall(act);
    wall->CloseBtnClick(wall->CloseBtn);
    ASSERT_EQ(Status(act), omx3::AS_CLOSED);
    ASSERT_TRUE(Rebuilt(*wall));
    // The click and the rebuild word the same state differently: 开启延迟提交 right after the click,
    // 开启延迟答题 once the wall is rebuilt.
    EXPECT_EQ(wall->CloseBtn->text(), QStringLiteral("开启延迟答题")) << "the rebuild's text";
    wall->CloseBtnClick(wall->CloseBtn);
    EXPECT_EQ(wall->CloseBtn->text(), QStringLiteral("停止延迟提交"));
    {
        TModelLock lock;
        EXPECT_TRUE(act->extendReply);
    }
    wall->CloseBtnClick(wall->CloseBtn);
    EXPECT_EQ(wall->CloseBtn->text(), QStringLiteral("开启延迟提交"));
    EXPECT_EQ(driver.unexpected, 0);
    // The device's script waits for the close push, so the closing click has to come before this
    // wait for its process to exit.
    const QJsonArray reports = devices.Finish();
    ASSERT_EQ(reports.size(), 1);
    const QList<qint32> pushes = PushCommands(reports[0].toObject());
    const qsizetype open = pushes.indexOf(omx3::PUSH_ACT_EXTEND_REPLY);
    // indexOf gives -1 for a missing push. Without this check a close push at index 0 would pass
    // the comparison below although no open push had come.
    ASSERT_GE(open, 0);
    EXPECT_GT(pushes.indexOf(omx3::PUSH_CLOSE_ACT_EXTEND_REPLY), open);
}

// The deadline passes while the wall's correct-answer dialog is open: the teacher cancels it,
// and the time-up's own dialog (which cannot be cancelled) follows for the same act.
TEST_F(WallCommandsTest, DeadlineUnderTheWallsCorrectAnswerDialog) {
    Lesson(2);
    TAct* act = Choice(0, 1);
    QPointer<TAnswerForm> wall = OpenWall(act);
    TModalDriver driver;
    // The time-up is raised from inside the first dialog and only then is that dialog cancelled;
    // in the other order the deadline would no longer fall under an open dialog.
    driver.Expect([act](QWidget* modal) {
        RoomMainForm->ActTimeUp(act);
        Cancel(modal);
    });
    driver.Expect([](QWidget* modal) {
        EXPECT_FALSE(static_cast<TCorrectForm*>(modal)->CancelBtn->isEnabled());
        TickBThenOk(modal);
    });
    wall->CloseBtnClick(wall->CloseBtn);
    // Both dialogs have come and gone by the time CloseBtnClick returns. The cancel alone would
    // leave the act running, so the closed status and the flags below come from the second one.
    EXPECT_EQ(driver.seen.size(), 2);
    EXPECT_EQ(Status(act), omx3::AS_CLOSED);
    TModelLock lock;
    EXPECT_EQ(ChoiceOf(act)->corrects, QStringLiteral("0100"));
}

TEST_F(WallCommandsTest, TeacherScoringByGroups) {
    Lesson(4);
    // Round robin puts s1 and s3 in group 1, s2 and s4 in group 2: s3 gives (3 - 1) % 2 + 1 = 1.
    // Group 2 therefore has no answer.
    Groups(2);
    TAct* act = Open(1, 5);
    Answer(act, 1, QStringLiteral("group one")); // s1 answers for group 1
    QPointer<TAnswerForm> wall = OpenWall(act);
    ASSERT_TRUE(wall->TeacherMarkBtn->isEnabled());
    EXPECT_EQ(wall->MarkBtn->text(), QStringLiteral("同学打分"));
    TModalDriver driver;
    driver.Expect(Yes);
    // The same button starts and finishes the scoring, with a confirmation each time; its text is
    // 确定 in between.
    wall->TeacherMarkBtnClick(wall->TeacherMarkBtn);
    EXPECT_TRUE(wall->TeacherScoring());
    EXPECT_EQ(wall->TeacherMarkBtn->text(), QStringLiteral("确定"));
    EXPECT_FALSE(wall->MarkBtn->isEnabled());
    omx3::StudentAnswerPb pb;
    wall->FillWinStat(pb);
    EXPECT_EQ(pb.teachermark(), 2);
    EXPECT_EQ(std::vector<qint32>(pb.groupnums().begin(), pb.groupnums().end()), std::vector<qint32>{1});
    EXPECT_EQ(pb.maxscore(), 5);
    TAnswerFrame* group1 = wall->Tiles()[0];
    ASSERT_EQ(group1->GroupNum(), 1);
    EXPECT_TRUE(group1->ScoreBox()->isEnabled());
    EXPECT_FALSE(wall->Tiles()[1]->ScoreBox()->isEnabled()) << "no answer, no score";
    // Group 1's answer must hold this value once the scoring is confirmed, which the last check
    // reads from the model.
    group1->ScoreBox()->setValue(3);

    driver.Expect(Yes);
    // Confirming the scores also ends the act; no click on the end button is needed.
    wall->TeacherMarkBtnClick(wall->TeacherMarkBtn);
    EXPECT_EQ(Status(act), omx3::AS_CLOSED);
    EXPECT_FALSE(wall->TeacherMarkBtn->isEnabled());
    EXPECT_FALSE(wall->CloseBtn->isEnabled());
    EXPECT_EQ(wall->TeacherMarkBtn->text(), QStringLiteral("教师打分"));
    // Emptied first, so that group numbers left from the first call cannot mix with what the
    // second call fills in.
    pb.Clear();
    wall->FillWinStat(pb);
    EXPECT_EQ(pb.teachermark(), 0);
    EXPECT_EQ(pb.groupnums_size(), 0);
    TModelLock lock;
    EXPECT_EQ(ReplyOf(act)->GetTeamAnswer(1)->score, 3);
}

TEST_F(WallCommandsTest, PeerMarkingNeedsTwoAnswers) {
    Lesson(3);
    TAct* act = Open(0, 5);
    Answer(act, 1, QStringLiteral("alone"));
    QPointer<TAnswerForm> wall = OpenWall(act);
    ASSERT_TRUE(wall->MarkBtn->isEnabled());
    EXPECT_EQ(wall->MarkBtn->text(), QStringLiteral("同学互评"));
    TModalDriver driver;
    driver.Expect(Yes);
    // Two modals follow one click: the confirmation, then the refusal, whose text is checked as
    // texts[1]. The refusal must leave the act, the button and the wall as they were.
    driver.Expect(TModalDriver::Ok);
    wall->MarkBtnClick(wall->MarkBtn);
    ASSERT_EQ(driver.texts.size(), 2);
    EXPECT_EQ(driver.texts[1], QStringLiteral("答题人数少于2人，不能相互评分。"));
    EXPECT_EQ(Status(act), omx3::AS_ACTIVE);
    EXPECT_TRUE(wall->MarkBtn->isEnabled());
    EXPECT_TRUE(MarkForm.isNull());
    EXPECT_TRUE(wall->isVisible());
}

// The devices hear whom to mark (never themselves), mark at once, and the marks land in the
// answers; closing the marking ends the act and brings the wall back.
TEST_F(WallCommandsTest, PeerMarkingWithDevices) {
    {
        // Device i gives i points, so with n = 5 the scores 1 to 5 stay within the act's score of
        // 5.
        const int n = 5;
        Lesson(n);
        TAct* act = Open(0, 5);
        for (int i = 1; i <= n; ++i)
            Answer(act, i, QStringLiteral("answer %1").arg(i));
        // Two generators with the same seed: the wall draws from one, the test from the other. The
        // devices' scripts need the targets before the marking starts, so the test must make the
        // same first draw as the wall.
        TRandom seeded(n), predicted(n);
        TAnswerForm::PeerMarkRandom = &seeded;
        // The offset is never 0, which would make students mark themselves. Two students leave
        // only offset 1, and the range 0 to n - 3 would be inverted for them.
        const int offset = n == 2 ? 1 : 1 + predicted.Between(0, n - 3);
        QJsonArray devices;
        for (int i = 1; i <= n; ++i) {
            // Student numbers wrap round the class: with offset 2 and n = 5, s1 marks s3, and s4
            // marks (3 + 2) % 5 + 1 = s1.
            const QString target = QStringLiteral("s%1").arg((i - 1 + offset) % n + 1);
            devices.append(QJsonObject{
                {QStringLiteral("frames"),
                 QJsonArray{Awaiting(SignInReq(QStringLiteral("s%1").arg(i), Ver(2)), omx3::PUSH_MARK, 1),
                            MarkReq(target, i)}},
                {QStringLiteral("closeWait"), 0.2}});
        }
        TDevices swarm(server->TcpPort(), devices);
        // All devices must be online before the marking starts, so that each can be pushed its
        // target.
        ASSERT_TRUE(ProcessUntil([n] { return Online(1, n); }));
        QPointer<TAnswerForm> wall = OpenWall(act);
        TModalDriver driver;
        // Runs while MarkBtnClick is still inside the modal marking; the nested ProcessUntil keeps
        // events going so the marks can arrive.
        driver.Expect([n, act](QWidget* modal) {
            // Every device has marked: then the teacher closes the marking.
            EXPECT_TRUE(ProcessUntil([n, act] {
                TModelLock lock;
                for (int i = 1; i <= n; ++i) {
                    const TAnswer* answer = ReplyOf(act)->GetAnswer(RosterStudent(i));
                    // An entry can exist before its score does; a negative value counts as not yet
                    // marked.
                    if (answer->receivedMarks.size() != 1 || answer->receivedMarks.begin()->second < 0)
                        return false;
                }
                return true;
            }));
            static_cast<TMarkForm*>(modal)->CloseBtnClick();
        });
        // With a null sender no confirmation comes first, so the only queued answer meets the
        // marking form itself.
        wall->MarkBtnClick(nullptr);
        EXPECT_EQ(Status(act), omx3::AS_CLOSED);
        EXPECT_TRUE(wall->isVisible());
        EXPECT_TRUE(MarkForm.isNull());
        {
            TModelLock lock;
            EXPECT_TRUE(act->marking);
            for (int i = 1; i <= n; ++i) {
                const TAnswer* answer = ReplyOf(act)->GetAnswer(RosterStudent(i));
                // Inverts the target formula. Adding n keeps the dividend from going negative:
                // with offset 2, s1's marker is (0 - 2 + 5) % 5 + 1 = 4. The score equals the
                // marker's number, so it also shows who gave it.
                const int marker = (i - 1 - offset + n) % n + 1;
                ASSERT_EQ(answer->receivedMarks.size(), 1u);
                EXPECT_EQ(answer->receivedMarks.begin()->first, RosterStudent(marker));
                EXPECT_EQ(answer->receivedMarks.begin()->second, marker);
            }
        }
        const QJsonArray reports = swarm.Finish();
        ASSERT_EQ(reports.size(), n);
        for (int i = 1; i <= n; ++i) {
            const QJsonObject device = reports[i - 1].toObject();
            QJsonArray marks;
            for (const QJsonValue& push : device[QStringLiteral("pushes")].toArray())
                if (push[QStringLiteral("cmd")].toInt() == omx3::PUSH_MARK) marks.append(push);
            ASSERT_EQ(marks.size(), 1) << QJsonDocument(device).toJson().toStdString();
            const QJsonArray whom = marks[0][QStringLiteral("fields")][QStringLiteral("studnets")].toArray();
            ASSERT_EQ(whom.size(), 1);
            EXPECT_NE(whom[0][QStringLiteral("id")].toString(), QStringLiteral("s%1").arg(i))
                << "no self-mark";
        }
    }
}

// The lesson ends (as the handheld's end does, from a timer) while the wall scores, the detail
// view and the option chart are open, the marking dialog runs modal and 30 devices submit.
TEST_F(WallCommandsTest, LessonEndsUnderEverything) {
    Lesson(30);
    TAct* open = Open(0, 5);
    TAct* choice = Choice(0, 0);
    // s1 to s10 answer through the model, so the wall has answers to score and mark; s11 to s30
    // submit five times each over the network.
    for (int i = 1; i <= 10; ++i)
        Answer(open, i, QStringLiteral("early %1").arg(i));
    qint32 seq = 0;
    {
        TModelLock lock;
        seq = open->seq;
    }
    QJsonArray devices;
    for (int i = 11; i <= 30; ++i) {
        QJsonArray frames{SignInReq(QStringLiteral("s%1").arg(i), Ver(2))};
        for (int k = 0; k < 5; ++k) {
            QJsonObject submit =
                SubmitReq(SubAnswer(seq, TextRes(QStringLiteral("answer %1/%2").arg(i).arg(k))));
            // Spaces the submissions out, so that they can still be arriving while the lesson
            // ends.
            submit[QStringLiteral("delay")] = 0.05;
            frames.append(submit);
        }
        devices.append(QJsonObject{{QStringLiteral("frames"), frames}, {QStringLiteral("closeWait"), 0.2}});
    }
    // Not waited for, neither for sign-in nor for the end: the destructor kills the process if it
    // still runs.
    TDevices swarm(server->TcpPort(), devices);
    QPointer<TAnswerForm> wall = OpenWall(open);
    wall->TeacherMarkBtnClick(nullptr);
    QPointer<TOptionChartForm> chart = OpenOptionChart(nullptr, choice);
    ASSERT_FALSE(chart.isNull());
    wall->Tiles()[0]->OnDblClick(wall->Tiles()[0]);
    // QPointers turn null when their widgets are destroyed, which is how the test sees the windows
    // go without touching them.
    QPointer<QWidget> view = AnswerDetailForm.data();
    ASSERT_FALSE(view.isNull());
    TModalDriver driver;
    // The answer only arms a timer and leaves the marking open, so EndLesson runs from the modal's
    // own event loop and not from within the driver's callback.
    driver.Expect([](QWidget*) { QTimer::singleShot(100, [] { DmMain->EndLesson(); }); });
    wall->MarkBtnClick(nullptr);
    ASSERT_TRUE(ProcessUntil([&] { return wall.isNull() && chart.isNull() && view.isNull(); }));
    // The global slots must be empty too, not just the test's own pointers.
    for (QPointer<QWidget>* slot : {&AnswerForm, &AnswerDetailForm, &OptionChartForm, &MarkForm})
        EXPECT_TRUE(slot->isNull());
    EXPECT_FALSE(LessonOpen());
    // The devices lose their connections with the lesson; what they report is not looked at.
}
