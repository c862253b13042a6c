// The marking dialogs from the teacher's handheld (tests/peers/handheld_peer.py): what the
// window-state report says of windows 10, 9 and 4, the start of a marking and its report
// before the answer, the teacher's scores sent at once and kept in the course workbook, and
// the closes.
#include "MarkingFixture.h"
#include "RemoteFixture.h"

#include "forms/tools/TLessonForm.h"
#include "forms/wall/TAnswerForm.h"

namespace {

// Takes the report out of a push. A missing field gives an empty object, whose numbers then read
// as 0, so a test should also check a value that isn't 0.
QJsonObject StatOf(const QJsonValue& push) {
    return push[QStringLiteral("fields")][QStringLiteral("winStat")].toObject();
}
// Asks for the report and waits for the answer, in contrast to StatOf, which reads one the server
// sent by itself.
QJsonObject AskedStat(THandheld& handheld) {
    return handheld.Ask(GetWinStat())[QStringLiteral("winStat")].toObject();
}
// One entry of the markScores list. The id is the student's account, such as "s3".
QJsonObject Score(const char* id, int score) {
    return {{QStringLiteral("id"), QString::fromLatin1(id)}, {QStringLiteral("score"), score}};
}

class MarkRemoteTest : public TRemoteTest {
protected:
    static TStudent* S(int i) { return RosterStudent(i); }
};

TEST_F(MarkRemoteTest, PeerMarkingWindow) {
    THandheld handheld(server->TcpPort());
    // The login has to come before the dialog is shown, because the test counts on the push that
    // the showing causes.
    ASSERT_TRUE(handheld.LogIn());
    // Above the answer wall, as when the wall opened it.
    (new TAnswerForm(0))->hide();
    CreateInSlot<TMarkForm>(MarkForm, nullptr, std::vector<TStudent*>{S(1), S(2)})->show();
    const QJsonArray shown = handheld.Pushes(1);
    ASSERT_EQ(shown.size(), 1);
    QJsonObject stat = StatOf(shown[0]);
    // The number of the topmost window. The wall lies below it and must leave no part of its own
    // in the report, which the check for stuAnswerWin confirms.
    EXPECT_EQ(stat[QStringLiteral("winType")].toInt(), 10);
    // 99 is the upper bound of the score box, not its current value, and so stays the same after
    // the start.
    EXPECT_EQ(stat[QStringLiteral("stuMarkWin")][QStringLiteral("max")].toInt(), 99);
    EXPECT_EQ(stat[QStringLiteral("stuMarkWin")][QStringLiteral("begin")].toInt(), 0);
    EXPECT_FALSE(stat.contains(QStringLiteral("stuAnswerWin")));

    // The start: its report comes before the answer, with the maximum 7 sent to the devices.
    const QJsonObject started = handheld.Send({StartOpt(10, 2, 7)});
    const QJsonArray frames = started[QStringLiteral("frames")].toArray();
    // Guards the indexing below and makes sure that a push and an answer both came.
    ASSERT_GE(frames.size(), 2);
    EXPECT_EQ(frames[0][QStringLiteral("kind")].toString(), QStringLiteral("push"));
    EXPECT_EQ(frames[0][QStringLiteral("cmd")].toInt(), omx3::PUSH_WIN_STAT);
    EXPECT_EQ(frames[frames.size() - 1][QStringLiteral("cmd")].toInt(), omx3::START_OPT_RES);
    // More than one push may come with the start, so the last one is taken as the state after it.
    stat = StatOf(started[QStringLiteral("pushes")].toArray().last());
    EXPECT_EQ(stat[QStringLiteral("stuMarkWin")][QStringLiteral("begin")].toInt(), 1);
    EXPECT_EQ(stat[QStringLiteral("stuMarkWin")][QStringLiteral("subDetail")].toInt(), 2);
    EXPECT_EQ(stat[QStringLiteral("stuMarkWin")][QStringLiteral("max")].toInt(), 99) << "not the chosen 7";
    auto* dialog = qobject_cast<TMarkForm*>(MarkForm.data());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->MaxScoreBox->value(), 7);
    {
        // The maximum has to reach the shared state as well as the box on screen; the state is
        // read under the lock.
        TModelLock lock;
        EXPECT_EQ(MarkFormState.MaxMark(), 7);
    }
    // Running: the dialog refuses, the handheld still gets 0.
    EXPECT_EQ(handheld.Ask(StartOpt(10, 2, 9))[QStringLiteral("code")].toInt(), 0);
    // Still 7: the refused start must not have changed the maximum to 9.
    EXPECT_EQ(dialog->MaxScoreBox->value(), 7);
    // The tab, read with the next report.
    EXPECT_EQ(handheld.Ask(StartOpt(10, 1, 1))[QStringLiteral("code")].toInt(), 0);
    stat = AskedStat(handheld);
    EXPECT_EQ(stat[QStringLiteral("winType")].toInt(), 10);
    EXPECT_EQ(stat[QStringLiteral("stuMarkWin")][QStringLiteral("subDetail")].toInt(), 1);

    // Option 0 closes the window. The answer comes back before the dialog is gone, so the test
    // lets the events run and waits for the pointer to clear before it asks again.
    EXPECT_EQ(handheld.Ask(StartOpt(10, 0, 0))[QStringLiteral("code")].toInt(), 0);
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(ProcessUntil([] { return MarkForm.isNull(); }));
    EXPECT_EQ(handheld.Ask(StartOpt(10, 0, 0))[QStringLiteral("code")].toInt(), -1) << "closed";
    EXPECT_EQ(AskedStat(handheld)[QStringLiteral("winType")].toInt(), 12) << "the answer wall again";
}

TEST_F(MarkRemoteTest, TeacherScoresFromTheHandheld) {
    THandheld handheld(server->TcpPort());
    ASSERT_TRUE(handheld.LogIn());
    // Picked out of roster order on purpose, so that the report can show it keeps the order of
    // picking.
    CreateInSlot<TTeacherMarkForm>(TeacherMarkForm, nullptr, 100, std::vector<TStudent*>{S(3), S(1), S(2)})
        ->show();
    QJsonObject stat = StatOf(handheld.Pushes(1).at(0));
    EXPECT_EQ(stat[QStringLiteral("winType")].toInt(), 9);
    const QJsonObject win = stat[QStringLiteral("teacherMarkWin")].toObject();
    EXPECT_EQ(win[QStringLiteral("max")].toInt(), 100);
    QStringList order;
    for (const QJsonValue& student : win[QStringLiteral("students")].toArray())
        order << student[QStringLiteral("account")].toString() + u':' +
                     student[QStringLiteral("name")].toString();
    EXPECT_EQ(order.join(u' '), QStringLiteral("s3:学生3 s1:学生1 s2:学生2"));

    // Two of three sent, one over the maximum, a duplicate, an unknown number.
    const QJsonArray scores{Score("s3", 150), Score("s1", 40), Score("s1", 20), Score("nobody", 5)};
    EXPECT_EQ(
        handheld.Ask(StartOpt(9, 1, 0, {{QStringLiteral("markScores"), scores}}))[QStringLiteral("code")]
            .toInt(),
        0);
    ASSERT_TRUE(Settle());
    // The scores are sent once and the dialog closes itself, so its end is the sign that they have
    // been stored.
    ASSERT_TRUE(ProcessUntil([] { return TeacherMarkForm.isNull(); }));
    {
        TModelLock lock;
        EXPECT_EQ(S(3)->lessonScore, 100) << "held at the maximum";
        EXPECT_EQ(S(1)->lessonScore, 40) << "the first entry counts";
        EXPECT_EQ(S(2)->lessonScore, 100) << "its tile's value";
    }

    // Closed from the handheld: nothing stored.
    CreateInSlot<TTeacherMarkForm>(TeacherMarkForm, nullptr, 100, std::vector<TStudent*>{S(2)})->show();
    // The same option 0 as for window 10, here on a dialog that still has its 100 on the tile.
    // Once it has closed, the second request finds no window and gets -1.
    EXPECT_EQ(handheld.Ask(StartOpt(9, 0, 0))[QStringLiteral("code")].toInt(), 0);
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(ProcessUntil([] { return TeacherMarkForm.isNull(); }));
    EXPECT_EQ(handheld.Ask(StartOpt(9, 0, 0))[QStringLiteral("code")].toInt(), -1);

    // The workbook is read only after the lesson has ended, since that is when the results reach
    // it.
    DmMain->EndLesson();
    const QJsonObject saved = SavedScores(dir.filePath(QStringLiteral("course/Subject.xlsx")));
    EXPECT_EQ(saved[QStringLiteral("s1")].toString(), QStringLiteral("40"))
        << QJsonDocument(saved).toJson().toStdString();
    // s2 had 100 from the first dialog, and the one closed without storing leaves it at that.
    EXPECT_EQ(saved[QStringLiteral("s2")].toString(), QStringLiteral("100"));
    EXPECT_EQ(saved[QStringLiteral("s3")].toString(), QStringLiteral("100"));
}

TEST_F(MarkRemoteTest, GroupScoresOverTheMoreTools) {
    THandheld handheld(server->TcpPort());
    ASSERT_TRUE(handheld.LogIn());
    {
        TModelLock lock;
        // Only the lesson's mode is set; the test makes no groups, as it looks at the windows and
        // not at the bars.
        CurrentLesson->groupMode = 1;
    }
    auto* tools = new TLessonForm();
    tools->show();
    tools->GroupImgClick();
    QPointer<QWidget> chart = GroupScoreForm.data();
    // The click opens the chart at once, without the event loop. The chart is kept in a QPointer
    // so that its deletion can be seen later.
    ASSERT_FALSE(chart.isNull());
    QJsonObject stat = AskedStat(handheld);
    EXPECT_EQ(stat[QStringLiteral("winType")].toInt(), 4);
    // The chart lies over the tools window, and only the chart may be reported.
    EXPECT_FALSE(stat.contains(QStringLiteral("classOverWin")));
    // Opened again from the handheld (window 1, function 4): the open one comes up.
    chart->hide();
    EXPECT_EQ(handheld.Ask(StartOpt(1, 4))[QStringLiteral("code")].toInt(), 0);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(GroupScoreForm.data(), chart.data());
    EXPECT_TRUE(chart->isVisible());

    EXPECT_EQ(handheld.Ask(StartOpt(4, 0, 0))[QStringLiteral("code")].toInt(), 0);
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(ProcessUntil([&] { return chart.isNull(); }));
    // Closing the chart has to bring the tools window back, and the next report names it as window
    // 1.
    ASSERT_TRUE(ProcessUntil([&] { return LessonForm && LessonForm->isVisible(); }));
    EXPECT_EQ(AskedStat(handheld)[QStringLiteral("winType")].toInt(), 1);
}

} // namespace
