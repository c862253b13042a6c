// The second push engine (FFmpeg's x11grab of the primary monitor) to the same fake group
// screen: a session set up inside PushStart, pictures at 10 a second, teardown at PushStop,
// and the refusals of a missing display or an unreachable receiver.
#include "PushChecks.h"
#include "TPusherThread.h"

#include <cstdlib>
#include <string>

namespace {

TEST(PusherThread, NoDisplayNoPusher) {
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    EXPECT_FALSE(
        TPusherThread::PushStart(QStringLiteral("rtsp://127.0.0.1:%1/").arg(ClosedPort()), 1280, 720));
    setenv("DISPLAY", display.c_str(), 1);
    EXPECT_FALSE(TPusherThread::IsPushing(QStringLiteral("rtsp://127.0.0.1:%1/").arg(ClosedPort())));
    TPusherThread::PushStop(); // nothing to stop
}

TEST(PusherThread, UnansweredReceiverIsRefusedWithinTheWatchdog) {
    FakeGroupScreen silent("silent");
    ASSERT_TRUE(silent.Ready());
    const auto took = Timed([&] { EXPECT_FALSE(TPusherThread::PushStart(silent.Url(), 1280, 720)); });
    EXPECT_GE(took, 9s);
    EXPECT_LE(took, 20s);
    EXPECT_FALSE(TPusherThread::IsPushing(silent.Url()));
}

TEST(PusherThread, PushesToTheGroupScreenUntilStopped) {
    FakeGroupScreen peer;
    ASSERT_TRUE(peer.Ready());
    EXPECT_TRUE(TPusherThread::PushStart(peer.Url(), 1281, 721));
    EXPECT_TRUE(TPusherThread::IsPushing(peer.Url()));
    EXPECT_TRUE(TPusherThread::PushStart(peer.Url(), 1281, 721));
    ASSERT_TRUE(peer.WaitForPictures(10, 15s));
    ExpectLiveStream(peer);
    ExpectPictures(peer, 1280, 720);
    EXPECT_EQ(peer.Count("session"), 1);

    TPusherThread::PushStop();
    EXPECT_TRUE(peer.WaitFor("teardown", 1, 10s));
    EXPECT_TRUE(WaitUntil([&] { return !TPusherThread::IsPushing(peer.Url()); }, 10s));

    // The pusher ended with its last output; the next start builds a new one.
    FakeGroupScreen again;
    ASSERT_TRUE(again.Ready());
    EXPECT_TRUE(TPusherThread::PushStart(again.Url(), 640, 480));
    ASSERT_TRUE(again.WaitForPictures(5, 15s));
    ExpectPictures(again, 640, 480);
    TPusherThread::PushStop();
    EXPECT_TRUE(again.WaitFor("teardown", 1, 10s));
}

// A start while the last pusher is ending (its output marked, its loop not yet out) and a
// start right after it ended: each takes a pusher that runs, and the one that ended is joined
// by the next start or at the process's end, never freeing itself under a caller.
TEST(PusherThread, StartsWhileTheLastPusherEnds) {
    for (int round = 0; round < 3; ++round) {
        FakeGroupScreen first;
        FakeGroupScreen second;
        ASSERT_TRUE(first.Ready() && second.Ready());
        ASSERT_TRUE(TPusherThread::PushStart(first.Url(), 640, 480)) << "round " << round;
        TPusherThread::PushStop();
        EXPECT_TRUE(TPusherThread::PushStart(second.Url(), 640, 480)) << "round " << round;
        EXPECT_TRUE(second.WaitForPictures(3, 15s)) << "round " << round;
        TPusherThread::PushStop();
        EXPECT_TRUE(WaitUntil([&] { return !TPusherThread::IsPushing(second.Url()); }, 10s));
    }
    // The last one left running: the process's end stops and joins it.
    FakeGroupScreen last;
    ASSERT_TRUE(last.Ready());
    EXPECT_TRUE(TPusherThread::PushStart(last.Url(), 640, 480));
}

} // namespace
