#include "TDxgiPusherThread.h"

#include "AvClock.h"
#include "AvEncoder.h"
#include "AvError.h"
#include "AvInit.h"
#include "AvLog.h"
#include "AvScreenEncoder.h"
#include "PushLog.h"
#include "PushRtsp.h"
#include "PusherHome.h"
#include "TDxgiCapture.h"
#include "X11ScreenGrabber.h"

#include <Utils.h>

#include <chrono>

namespace {

// The lock guards Pusher and the pusher's FUrls, FTargets and FEnded. The three operations
// take it for a lookup or an insert; the pusher thread takes it for its sweep and its hand-off.
// Never held across a network call, a grab, an encode or a join.
using DxgiPusherHome = TPusherHome<TDxgiPusherThread>;

DxgiPusherHome& Home() {
    return DxgiPusherHome::Instance();
}

std::mutex& DxgiPusherLock() {
    return Home().Lock;
}

// Consecutive failed grabs; the capture object is made anew after 30.
int GrabFailCount = 0;
// The monitor pushed: empty for the one at the origin.
const QString FDevice;

// How long a URL whose set-up failed waits before the next attempt.
constexpr uint32_t RetryBackoffMs = 1000;

bool Reached(uint32_t now, uint32_t at) {
    return int32_t(now - at) >= 0;
}

// The screen-encode loop's source on the shared desktop capture: the grabbed picture is read
// where the grab left it, once, into the encoder's picture. The capture object is held for the
// grab, so a re-creation elsewhere cannot free it under us; none at all counts as a failed
// grab, after which the last picture is sent again.
class TDxgiSource final : public AvScreenSource {
public:
    AvGrabbed Grab(const std::function<void(const AvPicture&)>& use) override {
        const std::shared_ptr<TDxgiCapture> capture = DxgiCapture();
        const auto convert = [&use](const X11GrabView& view) {
            // The fourth byte carries nothing: BGR0, not BGRA.
            const uint8_t* planes[1] = {view.Data};
            const int strides[1] = {view.Stride};
            use(AvPicture{planes, strides, view.Width, view.Height, AV_PIX_FMT_BGR0});
        };
        if (capture && capture->GrabFrameInPlace(FDevice, convert)) {
            GrabFailCount = 0;
            return AvGrabbed::Pictures;
        }
        DebugLogFmt("x FDevice:%s\n", FDevice);
        if (++GrabFailCount > 30) {
            GrabFailCount = 0;
            DxgiCaptureRecreate();
        }
        return AvGrabbed::Unchanged;
    }
};

} // namespace

TDxgiPusherThread::TDxgiPusherThread(int width, int height, int frameRate, int gopSize, int bitRate)
    : FWidth(width), FHeight(height), FFrameRate(frameRate), FGopSize(gopSize), FBitRate(bitRate) {
    DebugLog(QStringLiteral("TDxgiPusherThread New\n"));
    AvRegisterAll();
    // No hardware encoder probe: where none can be opened every start would fail, and the
    // push encodes with libx264 whatever the PC has.
    qCInfo(lcPush) << "screen push encodes with libx264, no hardware encoder probed";
    FEncoder = std::make_unique<AvScreenEncoder>(AvX264Settings{FWidth, FHeight, FFrameRate, FGopSize});
    FCodecParams.reset(avcodec_parameters_alloc());
    if (!FCodecParams || avcodec_parameters_from_context(FCodecParams.get(), FEncoder->Codec()) < 0)
        throw TMediaException(QStringLiteral("打开编码器失败"));
    DxgiCaptureEnsure();
}

TDxgiPusherThread::~TDxgiPusherThread() {
    FWorker.Stop();
    FWorker.Join();
    EndTargets();
    DebugLog(QStringLiteral("DxgiPusherThread Free\n"));
}

bool TDxgiPusherThread::PushStart(const QString& url, int width, int height) {
    width &= ~1;
    height &= ~1;
    DxgiPusherHome& home = Home();
    std::unique_ptr<TDxgiPusherThread> ended; // joined and freed after the lock is released
    std::lock_guard guard(home.Lock);
    if (home.Pusher && home.Pusher->FEnded) ended = std::move(home.Pusher);
    try {
        if (!home.Pusher) {
            home.Pusher.reset(new TDxgiPusherThread(width, height, 10, 4, 41943040));
            home.Pusher->FWorker.Start([p = home.Pusher.get()] { p->Execute(); });
        }
        home.Pusher->FUrls.insert(url);
        return true;
    } catch (const TMediaException& e) {
        DebugLogFmt("PushStart ERROR: %s", e.Message());
        qCWarning(lcPush).noquote() << "screen push cannot start:" << e.Message().trimmed();
        return false;
    }
}

void TDxgiPusherThread::PushStop() {
    DxgiPusherHome& home = Home();
    std::lock_guard guard(home.Lock);
    if (home.Pusher) home.Pusher->FUrls.clear();
}

bool TDxgiPusherThread::IsPushing(const QString& url) {
    DxgiPusherHome& home = Home();
    std::lock_guard guard(home.Lock);
    return home.Pusher && home.Pusher->FTargets.count(url) > 0;
}

int TDxgiPusherThread::QueueLength(const QString& url) {
    DxgiPusherHome& home = Home();
    std::lock_guard guard(home.Lock);
    if (!home.Pusher) return -1;
    const auto it = home.Pusher->FTargets.find(url);
    return it == home.Pusher->FTargets.end() ? -1 : it->second->QueueLength();
}

void TDxgiPusherThread::Sweep() {
    const uint32_t now = timeGetTime();
    std::vector<std::unique_ptr<TTarget>> failed;
    {
        std::lock_guard guard(DxgiPusherLock());
        // Sessions that came up join the targets; failed set-ups wait for their retry.
        for (auto it = FConnecting.begin(); it != FConnecting.end();) {
            const TTarget::TState state = it->second->State();
            if (state == TTarget::TState::Connecting) {
                ++it;
                continue;
            }
            if (state == TTarget::TState::Streaming && !FTargets.count(it->first))
                FTargets.emplace(it->first, std::move(it->second));
            else {
                FRetryAt[it->first] = now + RetryBackoffMs;
                failed.push_back(std::move(it->second));
            }
            it = FConnecting.erase(it);
        }

        for (auto& [url, target] : FTargets)
            target->FWanted = false;
        for (const QString& url : FUrls) {
            if (const auto it = FTargets.find(url); it != FTargets.end()) {
                it->second->FWanted = true;
                continue;
            }
            if (FConnecting.count(url)) continue;
            if (const auto retry = FRetryAt.find(url); retry != FRetryAt.end()) {
                if (!Reached(now, retry->second)) continue;
                FRetryAt.erase(retry);
            }
            try {
                FConnecting.emplace(
                    url, std::make_unique<TTarget>(url, FCodecParams.get(), FEncoder->Codec()->time_base));
            } catch (const TMediaException& e) {
                DebugLogFmt("DxgiPusher Exception %s\n", e.Message());
                FRetryAt[url] = now + RetryBackoffMs;
            }
        }
        for (auto& [url, target] : FTargets)
            if (!target->FWanted) target->FStop = true;
        for (auto it = FConnecting.begin(); it != FConnecting.end();) {
            if (FUrls.count(it->first)) {
                ++it;
                continue;
            }
            it->second->Abort();
            FRetired.push_back(std::move(it->second));
            it = FConnecting.erase(it);
        }
        for (auto it = FRetryAt.begin(); it != FRetryAt.end();)
            it = FUrls.count(it->first) ? std::next(it) : FRetryAt.erase(it);
    }
    // `failed` goes here, outside the lock: its threads have ended, so the joins are instant.
}

void TDxgiPusherThread::HandOff(const AVPacket* packet) {
    std::lock_guard guard(DxgiPusherLock());
    for (auto it = FTargets.begin(); it != FTargets.end();) {
        TTarget& target = *it->second;
        if (target.FStop) {
            // Its thread writes the trailer and ends; the pusher joins it once it has.
            FRetired.push_back(std::move(it->second));
            it = FTargets.erase(it);
            continue;
        }
        ++it;
        if (target.QueueLength() >= 6) continue;
        AvPacketPtr record(av_packet_clone(packet));
        if (!record) continue;
        AvRescaleStamps(record.get(), FEncoder->Codec()->time_base, target.OutputTimeBase());
        record->pos = -1;
        target.Queue(std::move(record));
    }
}

void TDxgiPusherThread::ReapRetired(bool wait) {
    for (auto it = FRetired.begin(); it != FRetired.end();) {
        const TTarget::TState state = (*it)->State();
        if (wait || state == TTarget::TState::Ended || state == TTarget::TState::Failed)
            it = FRetired.erase(it);
        else
            ++it;
    }
}

void TDxgiPusherThread::EndTargets() {
    {
        std::lock_guard guard(DxgiPusherLock());
        for (auto& [url, target] : FTargets) {
            target->FStop = true;
            FRetired.push_back(std::move(target));
        }
        FTargets.clear();
    }
    for (auto& [url, target] : FConnecting) {
        target->Abort();
        FRetired.push_back(std::move(target));
    }
    FConnecting.clear();
    // Each trails on its own thread; a stalled one is cut off by its watchdog.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(PushWatchdogMs + 1000);
    while (!FRetired.empty() && std::chrono::steady_clock::now() < deadline) {
        ReapRetired(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ReapRetired(true);
}

void TDxgiPusherThread::Execute() {
    TDxgiSource source;
    AvScreenLoopSteps steps;
    steps.Ready = [this] {
        Sweep();
        ReapRetired(false);
        if (!FTargets.empty()) return AvPass::Grab;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return AvPass::Idle;
    };
    steps.Sink = [this](AVPacket* packet) { HandOff(packet); };
    uint32_t reference = timeGetTime();
    const uint32_t interval = uint32_t(1000 / FFrameRate);
    // An idle pass has slept its millisecond already: the sweep comes round again at once.
    steps.Pace = [&](AvPass pass) {
        if (pass == AvPass::Grab) reference = Pace(reference, interval);
    };
    steps.Failed = [](const TMediaException& e) {
        DebugLogFmt("DxgiPusher Exception %s\n", e.Message());
        qCWarning(lcPush).noquote() << "screen push pass failed:" << e.Message().trimmed();
    };
    try {
        RunScreenEncodeLoop(FWorker, source, *FEncoder, steps);
    } catch (const std::exception& e) {
        qCCritical(lcPush) << "screen push ended:" << e.what();
    }
    DebugLog(QStringLiteral("-------------------------DxgiPusher End\n"));

    // A loop that ended on its own (not asked to stop) ends its targets here, so nothing
    // reads as pushing, and marks itself: the next PushStart joins it and builds a new one.
    EndTargets();
    std::lock_guard guard(DxgiPusherLock());
    FEnded = true;
}
