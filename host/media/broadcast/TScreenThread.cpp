#include "TScreenThread.h"

#include "AvClock.h"
#include "AvError.h"
#include "AvGrab.h"
#include "AvInit.h"
#include "AvScreenEncoder.h"
#include "BroadcastLog.h"
#include "X11ScreenGrabber.h"

#include <chrono>
#include <thread>

namespace {

std::atomic<int> Live{0};

} // namespace

int TScreenThread::LiveCount() {
    return Live.load();
}

std::unique_ptr<TScreenThread> TScreenThread::Create(int width, int height, int gopSize) {
    std::unique_ptr<TScreenThread> capture(new TScreenThread(width, height, gopSize));
    capture->FWorker.Start([p = capture.get()] {
        p->Execute();
        --Live;
    });
    return capture;
}

TScreenThread::TScreenThread(int width, int height, int gopSize)
    : FWidth(width), FHeight(height), FGopSize(gopSize) {
    ++Live;
    // The members built so far go with their handles; the count must go too.
    struct Undo {
        bool Armed = true;
        ~Undo() {
            if (Armed) --Live;
        }
    } undo;
    AvRegisterAll();

    // The whole X screen: x11grab without a size takes the root window's.
    const std::unique_ptr<X11ScreenGrabber> display = X11ScreenGrabber::Open();
    if (!display) throw TMediaException(QStringLiteral("Couldn't open input stream.（无法打开输入流）\n"));
    AvDictionary options;
    options.Set("framerate", "10");
    FSource = std::make_unique<AvX11GrabSource>(OpenX11Grab(display->DisplayName(), options));

    // In-band parameter sets: every keyframe repeats them for viewers that join late.
    FEncoder =
        std::make_unique<AvScreenEncoder>(AvX264Settings{FWidth, FHeight, 10, FGopSize, "fast", "23", false});
    undo.Armed = false;
}

TScreenThread::~TScreenThread() {
    FWorker.Stop();
    FWorker.Join();
    if (!FWorker.Started()) --Live; // a started loop counts itself out as it ends
}

bool TScreenThread::PeekFrame(const uint8_t** data, size_t* size) {
    std::lock_guard guard(FLock);
    if (FQueue.empty()) {
        *data = nullptr;
        *size = 0;
        return false;
    }
    *data = FQueue.front().data();
    *size = FQueue.front().size();
    return true;
}

void TScreenThread::PopFrame() {
    std::lock_guard guard(FLock);
    if (!FQueue.empty()) FQueue.pop_front();
}

size_t TScreenThread::QueuedCount() {
    std::lock_guard guard(FLock);
    return FQueue.size();
}

void TScreenThread::SetFrameReadyHandler(std::function<void()> handler) {
    std::lock_guard guard(FLock);
    FFrameReady = std::move(handler);
}

void TScreenThread::Terminate() {
    FWorker.Stop();
}

void TScreenThread::Execute() {
    AvScreenLoopSteps steps;
    steps.Ready = [this] {
        std::lock_guard guard(FLock);
        return FQueue.size() < MaxQueued ? AvPass::Grab : AvPass::Idle;
    };
    steps.Sink = [this](AVPacket* packet) {
        // libx264 starts every picture with a four-byte start code; the consumer puts it back.
        if (packet->size <= 4) return;
        std::vector<uint8_t> bytes(packet->data + 4, packet->data + packet->size);
        std::lock_guard guard(FLock);
        FQueue.push_back(std::move(bytes));
    };
    steps.Passed = [this](int encoded) {
        std::lock_guard guard(FLock);
        if (encoded > 0 && FFrameReady) FFrameReady();
        return true;
    };
    uint32_t reference = timeGetTime();
    steps.Pace = [&reference](AvPass) {
        // Every second short pass sleeps out the rest of 100 ms from the reading before it.
        const uint32_t now = timeGetTime();
        if (now - reference < 100)
            std::this_thread::sleep_for(std::chrono::milliseconds(100 - (now - reference)));
        reference = now;
    };
    RunScreenEncodeLoop(FWorker, *FSource, *FEncoder, steps);
}
