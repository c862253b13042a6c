// A pushed activity: who records it, what the main window and the group screens hear, and its
// deadline on an injected clock: once at its time, never after a manual end or the lesson's end.
#include "PushFixture.h"

#include "Communal.pb.h"
#include "LessonBiz.pb.h"

#include <QElapsedTimer>

namespace {

// Runs the UI thread's events until done() or ms passed.
template <typename Done> bool RunEventsUntil(Done done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return done();
}

} // namespace

class ActPush : public PushTest {
protected:
    void SetUp() override {
        PushTest::SetUp();
        server->Deadlines().SetClock([this] { return clockMs; });
        server->Hooks().ActTimeUp = [this](TAct* act) { timeUps.push_back(act->seq); };
        server->Hooks().StopScreenPush = [this] { ++screenPushStops; };
    }
    void TearDown() override {
        {
            TModelLock lock;
            ResetTeamScreenMode();
        }
        PushTest::TearDown();
    }

    qint64 clockMs = 0;
    std::vector<qint32> timeUps;
    int screenPushStops = 0;
};

TEST_F(ActPush, RecordsTheActivityForOnlineStudentsAndTellsTheMainWindow) {
    TStudent* online = AddStudent(QStringLiteral("on"));
    TStudent* offline = AddStudent(QStringLiteral("off"));
    auto device = Connect(online);
    AddAct(omx3::DATA);
    TAct* act = AddAct(omx3::DATA);
    server->PushAct(act);
    const auto push = device->Push();
    ASSERT_TRUE(push);
    EXPECT_EQ(push->cmd, omx3::PUSH_ACT);
    omx3::PushAct message;
    ASSERT_TRUE(message.ParseFromString(push->body));
    EXPECT_EQ(message.act().seq(), 2);
    EXPECT_EQ(online->lastActSeq, 2);
    EXPECT_EQ(offline->lastActSeq, -1);
    QCoreApplication::sendPostedEvents(&posts);
    EXPECT_EQ(posts.actsPushed, std::vector<quint64>{2});
    // No time limit, no group: no deadline, nothing for the group screens.
    EXPECT_EQ(server->Deadlines().Pending(), 0u);
    EXPECT_TRUE(screens.Calls().isEmpty());
}

TEST_F(ActPush, GroupActivityLeavesGroupBroadcastBeforeTheScreensGetIt) {
    TAct* act = AddAct(omx3::OPTION_QUESTION, 1);
    {
        TModelLock lock;
        TeamScreenMode = TTeamScreenMode::GroupBroadcast;
        BroadcastScreenId = 2;
        CompareScreenIds = {1, 2};
    }
    server->PushAct(act);
    {
        TModelLock lock;
        EXPECT_EQ(TeamScreenMode, TTeamScreenMode::Independent);
        EXPECT_EQ(BroadcastScreenId, 0);
        EXPECT_TRUE(CompareScreenIds.empty());
    }
    EXPECT_EQ(screenPushStops, 1);
    // The UI thread was not held: the activity reaches the screens a moment later.
    EXPECT_EQ(screens.Calls(), QStringList{QStringLiteral("status")});
    ASSERT_TRUE(RunEventsUntil([&] { return screens.Calls().size() == 2; }, 10000));
    EXPECT_TRUE(screens.Calls()[1].startsWith(QStringLiteral("all 702005 act {")));

    // In another mode the screens get it at once and the mode stays.
    screens.Clear();
    {
        TModelLock lock;
        TeamScreenMode = TTeamScreenMode::MainBroadcast;
    }
    server->PushAct(AddAct(omx3::OPTION_QUESTION, 1));
    ASSERT_EQ(screens.Calls().size(), 1);
    EXPECT_TRUE(screens.Calls()[0].startsWith(QStringLiteral("all 702005 ")));
    EXPECT_EQ(TeamScreenMode, TTeamScreenMode::MainBroadcast);
    EXPECT_EQ(screenPushStops, 1);

    // A lesson that ends within that moment sends the screens nothing.
    screens.Clear();
    {
        TModelLock lock;
        TeamScreenMode = TTeamScreenMode::GroupBroadcast;
    }
    server->PushAct(AddAct(omx3::OPTION_QUESTION, 1));
    server->StopServer();
    RunEventsUntil([] { return false; }, 1500);
    EXPECT_EQ(screens.Calls(), QStringList{QStringLiteral("status")});
}

TEST_F(ActPush, DeadlineFiresOnceAtItsTime) {
    TAct* act = AddAct(omx3::OPTION_QUESTION, 0, 30);
    server->PushAct(act);
    server->PushAct(AddAct(omx3::OPTION_QUESTION, 0, 0));
    server->PushAct(AddAct(omx3::OPTION_QUESTION, 0, -5));
    EXPECT_EQ(server->Deadlines().Pending(), 1u) << "a limit of 0 or less has no deadline";
    clockMs = 29999;
    server->Deadlines().Tick();
    EXPECT_TRUE(timeUps.empty());
    clockMs = 30000;
    // The timer's own tick, at most a second away.
    ASSERT_TRUE(RunEventsUntil([&] { return !timeUps.empty(); }, 5000));
    EXPECT_EQ(timeUps, std::vector<qint32>{1});
    clockMs = 31000;
    server->Deadlines().Tick();
    EXPECT_EQ(timeUps.size(), 1u);
}

TEST_F(ActPush, NoDeadlineAfterAManualEndOrTheLessonsEnd) {
    TAct* ended = AddAct(omx3::OPTION_QUESTION, 0, 30);
    server->PushAct(ended);
    clockMs = 10000;
    {
        TModelLock lock;
        ended->Finish();
    }
    clockMs = 31000;
    server->Deadlines().Tick();
    EXPECT_TRUE(timeUps.empty()) << "the teacher ended it by hand";

    server->PushAct(AddAct(omx3::OPTION_QUESTION, 0, 30));
    server->StopServer();
    clockMs = 100000;
    server->Deadlines().Tick();
    EXPECT_TRUE(timeUps.empty()) << "the lesson ended";

    // A new lesson's deadline is not confused with the old one's activity numbers.
    StartListening();
    TAct* next = AddAct(omx3::OPTION_QUESTION, 0, 5);
    server->PushAct(next);
    clockMs += 5000;
    server->Deadlines().Tick();
    EXPECT_EQ(timeUps, std::vector<qint32>{next->seq});
}
