// The capture loops against a target worker that never runs: the test plays the target by
// writing its state and reading the queues.
#include "LiveKit.h"
#include "TDxgiCapture.h"
#include "TScrThread.h"
#include "TSoundThread.h"
#include "TTargetThread.h"
#include "XDesk.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Cycle {
    std::unique_ptr<TLivePusher> Hub;
    QTemporaryDir Dir;

    Cycle(const TLiveSources& sources, int width, int height, float os = 6.3f) {
        Hub = MakeHub(sources, width, height, 25);
        Hub->FOsVersion = os;
        Hub->FTargetThread = std::make_unique<TTargetThread>(QString(), Dir.filePath("t.mp4"), width, height,
                                                             25, 50, Hub.get());
        Hub->FScrThread = std::make_unique<TScrThread>(QString(), os, width, height, 25, Hub.get());
        Hub->FMicThread = std::make_unique<TMicThread>(QString(), 100, Hub.get());
        Hub->FCapThread = std::make_unique<TCapThread>(100, Hub.get());
    }
    ~Cycle() {
        for (TThread* t : Workers())
            t->Terminate();
        Hub->FScrThread.reset();
        Hub->FMicThread.reset();
        Hub->FCapThread.reset();
        Hub->FTargetThread.reset();
    }
    std::vector<TThread*> Workers() {
        return {Hub->FScrThread.get(), Hub->FMicThread.get(), Hub->FCapThread.get()};
    }
    void StartCapture() {
        for (TThread* t : Workers())
            t->Start();
        ASSERT_TRUE(
            WaitUntil([&] { return Scr().FState == 1 && Mic().FState == 1 && Cap().FState == 1; }, 20s));
    }
    TScrThread& Scr() { return *Hub->FScrThread; }
    TMicThread& Mic() { return *Hub->FMicThread; }
    TCapThread& Cap() { return *Hub->FCapThread; }
    TTargetThread& Target() { return *Hub->FTargetThread; }
};

} // namespace

TEST(CaptureThreads, NothingIsQueuedBeforeTheTargetEncodes) {
    Cycle c(LavfiSources(640, 480, 25, false), 640, 480);
    c.StartCapture();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(c.Scr().FFrameFifo->Size(), 0u);
    EXPECT_EQ(c.Mic().FSampleFifo->Size(), 0);
    EXPECT_EQ(c.Cap().FSampleFifo->Size(), 0);
}

TEST(CaptureThreads, FullQueuesTakeWholePicturesAndFramesOnly) {
    // Sources that deliver as fast as they are read fill every queue to the brim.
    Cycle c(LavfiSources(640, 480, 25, false), 640, 480);
    c.StartCapture();
    c.Target().FState = 1;
    const size_t picture = 640 * 480 * 3 / 2;
    ASSERT_EQ(picture, 460800u);
    ASSERT_TRUE(WaitUntil([&] { return c.Scr().FFrameFifo->Size() == 67 * picture; }, 60s))
        << c.Scr().FFrameFifo->Size();
    // lavfi's sine gives frames of 1024 samples: 129 fit into 3 s of 44100 Hz, the 130th not.
    ASSERT_TRUE(WaitUntil([&] { return c.Mic().FSampleFifo->Size() == 129 * 1024; }, 60s))
        << c.Mic().FSampleFifo->Size();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(c.Scr().FFrameFifo->Size(), 67 * picture) << "the 68th picture is dropped";
    EXPECT_EQ(c.Mic().FSampleFifo->Size(), 129 * 1024) << "a frame that does not fit is dropped whole";

    std::vector<uint8_t> buffer(picture);
    ASSERT_TRUE(c.Scr().FFrameFifo->Read(buffer.data()));
    EXPECT_TRUE(WaitUntil([&] { return c.Scr().FFrameFifo->Size() == 67 * picture; }, 30s))
        << "a read makes room for one more";
}

TEST(CaptureThreads, EveryLoopEndsWhenTheTargetOrThePusherStopsIt) {
    struct Case {
        const char* what;
        int target; // state written into the target, or -1
        int worker; // state written into every capture worker, or -1
    };
    const Case cases[] = {{"target gave up", 2, -1}, {"target ended", 3, -1}, {"pusher stops", -1, 3}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Cycle c(LavfiSources(320, 240, 25, true), 320, 240);
        c.StartCapture();
        c.Target().FState = 1;
        ASSERT_TRUE(WaitUntil([&] { return c.Scr().FFrameFifo->Size() > 0; }, 20s));
        if (k.target >= 0) c.Target().FState = k.target;
        if (k.worker >= 0)
            for (auto* s : {&c.Scr().FState, &c.Mic().FState, &c.Cap().FState})
                *s = k.worker;
        EXPECT_TRUE(
            WaitUntil([&] { return c.Scr().Finished() && c.Mic().Finished() && c.Cap().Finished(); }, 20s));
        EXPECT_EQ(c.Scr().FState, 3);
        EXPECT_EQ(c.Mic().FState, 3);
        EXPECT_EQ(c.Cap().FState, 3);
    }
}

TEST(CaptureThreads, AnAudioDecodeErrorEndsThatThreadAlone) {
    // One byte of 16-bit samples: the decoder refuses the only packet.
    QTemporaryDir dir;
    const QString broken = dir.filePath("one.raw");
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("a", 1);
    }
    TLiveSources sources = LavfiSources(320, 240, 25, true);
    sources.Microphone = {"s16le", broken.toStdString(), {}};
    Cycle c(sources, 320, 240);
    c.StartCapture();
    c.Target().FState = 1;
    ASSERT_TRUE(WaitUntil([&] { return c.Mic().Finished(); }, 20s));
    EXPECT_EQ(c.Mic().FState, 3);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(c.Scr().FState, 1);
    EXPECT_EQ(c.Cap().FState, 1);
    EXPECT_GT(c.Cap().FSampleFifo->Size(), 0);
}

TEST(CaptureThreads, TheScreenIsGrabbedBothWays) {
    XDesk desk;
    ASSERT_TRUE(desk.Ok());
    desk.Fill(0, 0, 1280, 720, 0x0000ff); // blue: Y near 41, U well above 128
    for (float os : {6.3f, 10.0f}) {
        SCOPED_TRACE(os >= 8.1f ? "desktop capture" : "x11grab");
        // The sound comes from lavfi: only the screen is real here.
        TLiveSources sources = LavfiSources(640, 360, 25, true);
        sources.Screen = DefaultLiveSources().Screen;
        Cycle c(sources, 640, 360, os);
        c.StartCapture();
        c.Target().FState = 1;
        const size_t picture = 640 * 360 * 3 / 2;
        ASSERT_TRUE(WaitUntil([&] { return c.Scr().FFrameFifo->Size() >= 5 * picture; }, 30s));
        std::vector<uint8_t> yuv(picture);
        // The newest picture: the first may predate the window's first paint.
        while (c.Scr().FFrameFifo->Read(yuv.data())) {
        }
        // Away from the centre, where x11grab draws the pointer.
        const uint8_t y = yuv[640 * 100 + 100];
        const uint8_t u = yuv[640 * 360 + 320 * 50 + 50];
        EXPECT_NEAR(y, 41, 12);
        EXPECT_GT(u, 200);
    }
}
