// The shared media helpers: the watchdog's arithmetic on the 32-bit clock, the encoder set-up
// and its send/receive loop, and the stamp conversion to an output's time base.
#include "AvClock.h"
#include "AvEncoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct WatchCase {
    uint64_t stamp;
    uint32_t now;
    bool expired;
};

TEST(AvClock, WatchdogTable) {
    const WatchCase cases[] = {
        {0, 0, false},                    // not armed
        {0, 4000000000u, false},          // not armed, whatever the clock says
        {1000, 1000, false},              // just armed
        {1000, 11000, false},             // exactly the limit
        {1000, 11001, true},              // one past it
        {4294967000u, 100, true},         // the counter wrapped during the call
        {4294960000u, 4294967295u, false} // near the top, no wrap yet
    };
    for (const WatchCase& c : cases)
        EXPECT_EQ(WatchdogExpired(c.stamp, c.now, 10000), c.expired) << c.stamp << " at " << c.now;
}

TEST(AvClock, CountsMilliseconds) {
    const uint32_t a = timeGetTime();
    const uint32_t b = timeGetTime();
    EXPECT_LE(uint32_t(b - a), 1000u);
}

TEST(AvEncoder, KeyFramesEveryGopAndStampsInFrames) {
    AvEncoderStatus status{};
    AvCodecContextPtr enc = OpenX264Encoder({64, 48, 10, 4}, &status);
    ASSERT_EQ(status, AvEncoderStatus::Ok);
    ASSERT_TRUE(enc);
    AvFramePtr frame = MakeYuvFrame(64, 48);
    AvPacketPtr scratch = MakeAvPacket();
    std::vector<int64_t> pts;
    std::vector<bool> keys;
    const auto sink = [&](AVPacket* p) {
        pts.push_back(p->pts);
        keys.push_back(p->flags & AV_PKT_FLAG_KEY);
    };
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(av_frame_make_writable(frame.get()), 0);
        memset(frame->data[0], i * 20, size_t(frame->linesize[0]) * 48);
        frame->pts = i;
        ASSERT_TRUE(AvEncode(enc.get(), frame.get(), scratch.get(), sink));
    }
    ASSERT_TRUE(AvEncode(enc.get(), nullptr, scratch.get(), sink));
    ASSERT_EQ(pts.size(), 12u);
    for (size_t i = 0; i < pts.size(); ++i) {
        EXPECT_EQ(pts[i], int64_t(i));
        EXPECT_EQ(keys[i], i % 4 == 0) << i;
    }
}

TEST(AvEncoder, StampsRescaledToTheOutput) {
    AvPacketPtr p = MakeAvPacket();
    p->pts = 3;
    p->dts = AV_NOPTS_VALUE;
    p->duration = 1;
    AvRescaleStamps(p.get(), {1, 10}, {1, 90000});
    EXPECT_EQ(p->pts, 27000);
    EXPECT_EQ(p->dts, AV_NOPTS_VALUE);
    EXPECT_EQ(p->duration, 9000);
}

} // namespace
