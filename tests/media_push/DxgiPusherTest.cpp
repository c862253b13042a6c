// The screen push engine end to end: the desktop of a private Xvfb pushed to fake group
// screens, each a GStreamer RTSP server in another process. One pusher serves the whole
// program, so the tests run in order and each ends with PushStop.
#include "PushChecks.h"
#include "TDxgiPusherThread.h"
#include "XDesk.h"

namespace {

void StopAndWait(std::initializer_list<QString> urls) {
    TDxgiPusherThread::PushStop();
    for (const QString& url : urls)
        EXPECT_TRUE(WaitUntil([&] { return !TDxgiPusherThread::IsPushing(url); }, 15s)) << url.toStdString();
}

TEST(DxgiPusher, NoPusherYet) {
    TDxgiPusherThread::PushStop();
    EXPECT_FALSE(TDxgiPusherThread::IsPushing(QStringLiteral("rtsp://127.0.0.1:1/")));
}

TEST(DxgiPusher, PushingOnceTheSessionIsUpAtTheEvenSize) {
    XDesk desk;
    desk.Fill(100, 100, 300, 200, 0x3366CC);
    FakeGroupScreen peer;
    ASSERT_TRUE(peer.Ready());
    peer.Pause(); // the session cannot come up until the receiver runs again
    EXPECT_TRUE(TDxgiPusherThread::PushStart(peer.Url(), 1365, 767));
    for (int i = 0; i < 10; ++i) {
        EXPECT_FALSE(TDxgiPusherThread::IsPushing(peer.Url()));
        std::this_thread::sleep_for(30ms);
    }
    peer.Resume();
    ASSERT_TRUE(WaitUntil([&] { return TDxgiPusherThread::IsPushing(peer.Url()); }, 15s));
    EXPECT_TRUE(peer.WaitFor("session", 1, 5s));
    ASSERT_TRUE(peer.WaitForPictures(10, 10s));
    ExpectLiveStream(peer);
    ExpectPictures(peer, 1364, 766);
    StopAndWait({peer.Url()});
}

TEST(DxgiPusher, LaterStartsJoinAtTheFirstSizeAndOneUrlIsOneSession) {
    FakeGroupScreen a, b;
    ASSERT_TRUE(a.Ready() && b.Ready());
    EXPECT_TRUE(TDxgiPusherThread::PushStart(a.Url(), 1365, 767));
    EXPECT_TRUE(TDxgiPusherThread::PushStart(b.Url(), 640, 480));
    EXPECT_TRUE(TDxgiPusherThread::PushStart(a.Url(), 640, 480));
    ASSERT_TRUE(a.WaitForPictures(10, 15s));
    ASSERT_TRUE(b.WaitForPictures(10, 15s));
    EXPECT_TRUE(TDxgiPusherThread::PushStart(a.Url(), 1365, 767)); // already pushed: nothing new
    ExpectLiveStream(b);
    ExpectPictures(a, 1364, 766);
    ExpectPictures(b, 1364, 766);
    EXPECT_EQ(a.Count("session"), 1);
    EXPECT_EQ(b.Count("session"), 1);

    // PushStop ends both sessions at the next picture; the receivers see the teardown.
    TDxgiPusherThread::PushStop();
    EXPECT_TRUE(TDxgiPusherThread::IsPushing(a.Url()) || a.Count("teardown") == 1);
    EXPECT_TRUE(a.WaitFor("teardown", 1, 5s));
    EXPECT_TRUE(b.WaitFor("teardown", 1, 5s));
    EXPECT_TRUE(WaitUntil([&] { return !TDxgiPusherThread::IsPushing(a.Url()); }, 5s));
    EXPECT_FALSE(TDxgiPusherThread::IsPushing(b.Url()));
    EXPECT_EQ(TDxgiPusherThread::QueueLength(a.Url()), -1);
    // The pusher idles: no new session, no picture.
    const size_t pictures = a.Pictures().size();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(a.Pictures().size(), pictures);
    EXPECT_EQ(a.Count("session"), 1);
}

TEST(DxgiPusher, StopThenStartBeforeTheSweepKeepsTheSession) {
    FakeGroupScreen peer;
    ASSERT_TRUE(peer.Ready());
    EXPECT_TRUE(TDxgiPusherThread::PushStart(peer.Url(), 1365, 767));
    ASSERT_TRUE(WaitUntil([&] { return TDxgiPusherThread::IsPushing(peer.Url()); }, 15s));
    TDxgiPusherThread::PushStop();
    EXPECT_TRUE(TDxgiPusherThread::PushStart(peer.Url(), 1365, 767));
    ASSERT_TRUE(peer.WaitForPictures(int(peer.Pictures().size()) + 10, 10s));
    EXPECT_TRUE(TDxgiPusherThread::IsPushing(peer.Url()));
    EXPECT_EQ(peer.Count("teardown"), 0);
    EXPECT_EQ(peer.Count("session"), 1);
    StopAndWait({peer.Url()});
}

// One good receiver beside a bad one: the good one keeps its pictures and no call waits.
TEST(DxgiPusher, RefusedReceiverHoldsNobodyUp) {
    FakeGroupScreen good;
    ASSERT_TRUE(good.Ready());
    const QString refused = QStringLiteral("rtsp://127.0.0.1:%1/").arg(ClosedPort());
    EXPECT_LT(Timed([&] { EXPECT_TRUE(TDxgiPusherThread::PushStart(refused, 1365, 767)); }), 1s);
    EXPECT_LT(Timed([&] { EXPECT_TRUE(TDxgiPusherThread::PushStart(good.Url(), 1365, 767)); }), 1s);
    ASSERT_TRUE(good.WaitForPictures(10, 15s));
    ExpectLiveStream(good);
    EXPECT_FALSE(TDxgiPusherThread::IsPushing(refused));
    StopAndWait({good.Url()});
}

TEST(DxgiPusher, SilentReceiverIsGivenUpAfterTenSeconds) {
    FakeGroupScreen good, silent("silent");
    ASSERT_TRUE(good.Ready() && silent.Ready());
    EXPECT_LT(Timed([&] { EXPECT_TRUE(TDxgiPusherThread::PushStart(silent.Url(), 1365, 767)); }), 1s);
    ASSERT_TRUE(silent.WaitFor("accepted", 1, 10s));
    EXPECT_LT(Timed([&] { EXPECT_TRUE(TDxgiPusherThread::PushStart(good.Url(), 1365, 767)); }), 1s);
    ASSERT_TRUE(good.WaitForPictures(10, 15s));
    EXPECT_LT(Timed([&] { EXPECT_FALSE(TDxgiPusherThread::IsPushing(silent.Url())); }), 1s);
    ExpectLiveStream(good);
    // The set-up's watchdog drops the connection about 10 s after it began; a new attempt follows.
    ASSERT_TRUE(silent.WaitFor("closed", 1, 20s));
    const auto held = silent.When("closed", 1) - silent.When("accepted", 1);
    EXPECT_GE(held, 9s);
    EXPECT_LE(held, 15s);
    EXPECT_TRUE(silent.WaitFor("accepted", 2, 10s));
    EXPECT_FALSE(TDxgiPusherThread::IsPushing(silent.Url()));
    ExpectLiveStream(good);
    StopAndWait({good.Url()});
}

TEST(DxgiPusher, StalledReceiverIsCappedDroppedAndBack) {
    XDesk desk;
    desk.StartNoise(); // large pictures, so a stalled receiver's socket fills within a second
    FakeGroupScreen good, stalled;
    ASSERT_TRUE(good.Ready() && stalled.Ready());
    EXPECT_TRUE(TDxgiPusherThread::PushStart(stalled.Url(), 1365, 767));
    ASSERT_TRUE(stalled.WaitForPictures(5, 15s));

    stalled.Pause();
    int longest = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            longest = std::max(longest, TDxgiPusherThread::QueueLength(stalled.Url()));
            return longest >= 6;
        },
        20s));
    desk.StopNoise();
    const auto filled = std::chrono::steady_clock::now();

    // A receiver joining while the other is stuck gets its pictures all the same.
    EXPECT_LT(Timed([&] { EXPECT_TRUE(TDxgiPusherThread::PushStart(good.Url(), 1365, 767)); }), 1s);
    ASSERT_TRUE(good.WaitForPictures(3, 8s));
    const size_t goodBefore = good.Pictures().size();

    // Dropped about 10 s after its last record; the queue never passes 6 meanwhile.
    ASSERT_TRUE(WaitUntil(
        [&] {
            EXPECT_LE(TDxgiPusherThread::QueueLength(stalled.Url()), 6);
            return !TDxgiPusherThread::IsPushing(stalled.Url());
        },
        25s));
    EXPECT_GE(std::chrono::steady_clock::now() - filled, 8s);
    // Not a rate: a loaded machine encodes slowly, but a receiver held up by the stalled one
    // would get nothing at all.
    EXPECT_GE(good.Pictures().size() - goodBefore, 5u) << "pictures meanwhile";

    stalled.Resume();
    EXPECT_TRUE(WaitUntil([&] { return TDxgiPusherThread::IsPushing(stalled.Url()); }, 30s));
    StopAndWait({good.Url(), stalled.Url()});
}

} // namespace
