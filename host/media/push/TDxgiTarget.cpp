// The pusher's RTSP outputs: set-up, writing and trailer run on the target's own thread.
#include "AvClock.h"
#include "AvError.h"
#include "PushLog.h"
#include "PushRtsp.h"
#include "TDxgiPusherThread.h"

#include <Utils.h>

namespace {
// Records waiting per receiver: about 0.6 s of video; a receiver that falls behind loses
// pictures instead of growing a backlog.
constexpr size_t MaxQueued = 6;
} // namespace

TDxgiPusherThread::TTarget::TTarget(const QString& url, const AVCodecParameters* params, AVRational timeBase)
    : FUrl(url.toStdString()), FTimeBase(timeBase) {
    FParams = avcodec_parameters_alloc();
    if (!FParams || avcodec_parameters_copy(FParams, params) < 0) {
        avcodec_parameters_free(&FParams);
        throw TMediaException(QStringLiteral("Could not create output context\n"));
    }
    FStamp = timeGetTime();
    omx::platform::TWorkerStart start;
    // A session that ended by what its thread threw is a failed one, not one still connecting.
    start.failed = [this](const QString&) { FState.store(TState::Failed, std::memory_order_release); };
    if (!FThread.Start([this] { Execute(); }, std::move(start))) {
        avcodec_parameters_free(&FParams);
        throw TMediaException(QStringLiteral("Could not create output context\n"));
    }
}

TDxgiPusherThread::TTarget::~TTarget() {
    FStop = true;
    FAbort = true;
    FQueueReady.notify_all();
    FThread.Join();
    avcodec_parameters_free(&FParams);
}

int TDxgiPusherThread::TTarget::InterruptCallback(void* opaque) {
    auto* self = static_cast<TTarget*>(opaque);
    if (self->FAbort) return 1;
    // The stamp before the clock: a stamp renewed in between never looks newer than the clock.
    const uint64_t stamp = self->FStamp.load();
    if (!WatchdogExpired(stamp, timeGetTime(), PushWatchdogMs)) return 0;
    self->FExpired = true;
    return 1;
}

bool TDxgiPusherThread::TTarget::Queue(AvPacketPtr packet) {
    {
        std::lock_guard guard(FQueueLock);
        if (FPacketQueue.size() >= MaxQueued) return false;
        FStamp = timeGetTime();
        FPacketQueue.push_back(std::move(packet));
    }
    FQueueReady.notify_one();
    return true;
}

int TDxgiPusherThread::TTarget::QueueLength() {
    std::lock_guard guard(FQueueLock);
    return int(FPacketQueue.size());
}

void TDxgiPusherThread::TTarget::Execute() {
    try {
        TRtspOutput out = OpenRtspOutput(FUrl, FParams, FTimeBase, "0", &InterruptCallback, this, FStamp);
        FOutputContext = std::move(out.Context);
        FOutputStream = out.Stream;
        FOutputTimeBase = FOutputStream->time_base;
    } catch (const TMediaException& e) {
        qCInfo(lcPush).noquote() << "no session with" << QString::fromStdString(FUrl) << ":"
                                 << e.Message().trimmed();
        FState.store(TState::Failed, std::memory_order_release);
        return;
    }
    FState.store(TState::Streaming, std::memory_order_release);

    while (!FStop) {
        AvPacketPtr packet;
        {
            std::unique_lock lock(FQueueLock);
            FQueueReady.wait_for(lock, std::chrono::milliseconds(100),
                                 [this] { return FStop || !FPacketQueue.empty(); });
            if (FStop || FPacketQueue.empty()) continue;
            packet = std::move(FPacketQueue.front());
            FPacketQueue.pop_front();
        }
        const uint32_t began = timeGetTime();
        const int rc = av_write_frame(FOutputContext.get(), packet.get());
        // The RTSP muxer drops a failed socket write of its interleaved data and reports
        // success, so a write the watchdog cut off is known by the watchdog's own mark.
        if ((rc < 0 && rc != AVERROR(EINVAL)) || FExpired) {
            qCInfo(lcPush).noquote() << "writing to" << QString::fromStdString(FUrl) << "failed:"
                                     << (FExpired ? QStringLiteral("no progress for 10 s") : AvErrorText(rc));
            FStop = true;
            break;
        }
        DebugLogFmt(" %d", int(timeGetTime() - began));
    }

    // The trailer ends the RTSP session (TEARDOWN). After a stall the watchdog stamp is old
    // and aborts it at once; a target that never got a packet arms it here so it cannot hang.
    uint64_t unarmed = 0;
    FStamp.compare_exchange_strong(unarmed, timeGetTime());
    av_write_trailer(FOutputContext.get());
    FState.store(TState::Ended, std::memory_order_release);
}
