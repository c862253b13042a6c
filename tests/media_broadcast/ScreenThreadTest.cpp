// The broadcast's capture thread alone, on a private Xvfb: the queue bound, what a queued
// picture holds, and the end of the thread.
#include "AvError.h"
#include "AvHandles.h"
#include "BroadcastPeers.h"
#include "TScreenThread.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Decodes the pictures, each with a four-byte start code put back, as one H.264 stream.
// Returns the pictures decoded; any decoder error fails the test.
int DecodeAll(const std::vector<std::vector<uint8_t>>& pictures, int* width, int* height) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AvCodecContextPtr decoder(avcodec_alloc_context3(codec));
    EXPECT_EQ(avcodec_open2(decoder.get(), codec, nullptr), 0);
    AvPacketPtr packet = MakeAvPacket();
    AvFramePtr frame = MakeAvFrame();
    int decoded = 0;
    auto drain = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
            ++decoded;
            *width = frame->width;
            *height = frame->height;
            av_frame_unref(frame.get());
        }
    };
    for (const auto& picture : pictures) {
        std::vector<uint8_t> bytes{0, 0, 0, 1};
        bytes.insert(bytes.end(), picture.begin(), picture.end());
        EXPECT_EQ(av_new_packet(packet.get(), int(bytes.size())), 0);
        std::copy(bytes.begin(), bytes.end(), packet->data);
        const int rc = avcodec_send_packet(decoder.get(), packet.get());
        EXPECT_EQ(rc, 0) << AvErrorText(rc).toStdString();
        av_packet_unref(packet.get());
        drain();
    }
    avcodec_send_packet(decoder.get(), nullptr);
    drain();
    return decoded;
}

TEST(ScreenThread, QueueBoundAndPictures) {
    const auto capture = TScreenThread::Create(1280, 720, 5);
    ASSERT_TRUE(WaitUntil([&] { return capture->QueuedCount() == TScreenThread::MaxQueued; }, 30s));
    // Without a consumer capture pauses at the bound.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(capture->QueuedCount(), TScreenThread::MaxQueued);

    const uint8_t* data = nullptr;
    size_t size = 0;
    ASSERT_TRUE(capture->PeekFrame(&data, &size));
    ASSERT_GT(size, 4u);
    EXPECT_EQ(data[0] & 0x1f, 7) << "a sequence parameter set, no start code before it";

    // Copy the queue out, one pop at a time; each pop lets one more picture in.
    std::vector<std::vector<uint8_t>> pictures;
    for (size_t i = 0; i < TScreenThread::MaxQueued; ++i) {
        ASSERT_TRUE(capture->PeekFrame(&data, &size));
        pictures.emplace_back(data, data + size);
        capture->PopFrame();
        if (i == 0) {
            EXPECT_TRUE(WaitUntil([&] { return capture->QueuedCount() == TScreenThread::MaxQueued; }, 10s));
            std::this_thread::sleep_for(500ms);
            EXPECT_EQ(capture->QueuedCount(), TScreenThread::MaxQueued);
        }
    }
    // Nothing of a packet was lost but its start code: every picture decodes, full size.
    int width = 0;
    int height = 0;
    EXPECT_EQ(DecodeAll(pictures, &width, &height), int(pictures.size()));
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 720);

    int notified = 0;
    capture->SetFrameReadyHandler([&notified] { ++notified; });
    capture->PopFrame();
    EXPECT_TRUE(WaitUntil([&] { return capture->QueuedCount() == TScreenThread::MaxQueued; }, 10s));
    capture->SetFrameReadyHandler({});
    EXPECT_GE(notified, 1);

    capture->Terminate();
    EXPECT_TRUE(WaitUntil([] { return TScreenThread::LiveCount() == 0; }, 10s));
}

// The owner frees a capture at any point of its loop, its first pass included: the free joins
// the thread, so nothing runs on once it returns.
TEST(ScreenThread, FreeingJoinsAtAnyPoint) {
    for (const auto wait : {0ms, 50ms, 300ms}) {
        auto capture = TScreenThread::Create(1280, 720, 5);
        std::this_thread::sleep_for(wait);
        capture.reset();
        EXPECT_EQ(TScreenThread::LiveCount(), 0) << "after " << wait.count() << " ms";
    }
    // Told to end first, then freed once the loop is done, as the broadcast's owner does.
    auto capture = TScreenThread::Create(1280, 720, 5);
    capture->Terminate();
    EXPECT_TRUE(WaitUntil([&] { return capture->Done(); }, 10s));
    EXPECT_EQ(TScreenThread::LiveCount(), 0);
    capture.reset();
}

TEST(ScreenThread, NoDisplayIsRefused) {
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    try {
        TScreenThread::Create(1280, 720, 5);
        ADD_FAILURE() << "a capture without a display";
    } catch (const TMediaException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Couldn't open input stream.（无法打开输入流）\n"));
    }
    setenv("DISPLAY", display.c_str(), 1);
    EXPECT_EQ(TScreenThread::LiveCount(), 0);
}

} // namespace
