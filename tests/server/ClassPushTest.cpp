// The answer to a join application: what an acceptance changes before the device hears it,
// and what a refusal leaves alone.
#include "PushFixture.h"

#include "Communal.pb.h"
#include "LessonBiz.pb.h"

namespace {

qint32 ApplyResultOf(const ReadPush& push) {
    omx3::PushApplyResult message;
    return message.ParseFromString(push.body) ? message.applyresult() : -1;
}

} // namespace

TEST_F(PushTest, AcceptedApplicationSignsTheStudentInThenTellsHim) {
    int refreshes = 0;
    server->Hooks().RefreshStatistics = [&] {
        ++refreshes;
        return TSaveTicket();
    };
    TDmServerTestHooks::SetResendDelay(*server, 20);
    TStudent* holder = AddStudent(QStringLiteral("holder"));
    TStudent* joining = AddStudent(QStringLiteral("joining"));
    TStudent* refused = AddStudent(QStringLiteral("refused"));
    {
        TModelLock lock;
        joining->udid = QStringLiteral("dev-1");
        (*StudentsByDevice)[QStringLiteral("dev-1")] = holder; // the device is someone else's
        joining->lastActSeq = 7;
        refused->lastActSeq = 7;
        lesson->StartSecondSignIn();
    }
    auto device = Connect(joining);
    auto refusedDevice = Connect(refused);

    server->PushApplyResult(joining, true);
    server->PushApplyResult(refused, false);
    auto push = device->Push();
    ASSERT_TRUE(push);
    EXPECT_EQ(push->cmd, omx3::PUSH_APPLY_RESULT);
    EXPECT_EQ(ApplyResultOf(*push), 1);
    push = refusedDevice->Push();
    ASSERT_TRUE(push);
    EXPECT_EQ(ApplyResultOf(*push), 0);
    {
        TModelLock lock;
        EXPECT_EQ(joining->lastActSeq, 0);
        EXPECT_TRUE(IsTimeSet(joining->signinTime));
        EXPECT_TRUE(IsTimeSet(joining->secondSigninTime));
        EXPECT_EQ(StudentsByDevice->at(QStringLiteral("dev-1")), holder);
        EXPECT_EQ(refused->lastActSeq, 7);
        EXPECT_FALSE(IsTimeSet(refused->signinTime));
    }
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(posts.Drain(), 1);
    // The re-send that follows an acceptance finds no grouping and no marking: nothing more.
    ASSERT_TRUE(PushesDone());
    EXPECT_TRUE(device->Quiet(100));
    EXPECT_TRUE(refusedDevice->Quiet(0));

    // An offline student is accepted all the same; no frame is written.
    TStudent* offline = AddStudent(QStringLiteral("offline"));
    server->PushApplyResult(offline, true);
    EXPECT_EQ(posts.Drain(), 2);
    EXPECT_EQ(offline->lastActSeq, 0);
    server->PushRandom({});
    ASSERT_TRUE(PushesDone());
    EXPECT_TRUE(device->Quiet(0));
}
