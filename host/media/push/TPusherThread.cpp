#include "TPusherThread.h"

#include "AvClock.h"
#include "AvEncoder.h"
#include "AvError.h"
#include "AvGrab.h"
#include "AvInit.h"
#include "AvLog.h"
#include "AvScreenEncoder.h"
#include "PushLog.h"
#include "PushRtsp.h"
#include "PusherHome.h"
#include "X11ScreenGrabber.h"

#include <chrono>
#include <mutex>

namespace {

// The lock guards Pusher and the pusher's FTargets with their outputs, FStarted and FEnded.
// PushStart holds it while it builds the pusher and while it sets up a session (up to the
// watchdog's 10 s); the pusher thread holds it while it writes one packet to every output.
// Never held while capturing, decoding, encoding or joining.
using PusherHome = TPusherHome<TPusherThread>;

PusherHome& Home() {
    return PusherHome::Instance();
}

} // namespace

TPusherThread::TPusherThread(int width, int height, int frameRate, int gopSize, int bitRate)
    : FWidth(width), FHeight(height), FFrameRate(frameRate), FGopSize(gopSize), FBitRate(bitRate) {
    AvRegisterAll();

    // The primary monitor: the one at the origin of the X screen.
    const std::unique_ptr<X11ScreenGrabber> display = X11ScreenGrabber::Open();
    if (!display) throw TMediaException(QStringLiteral("Couldn't open input stream.（无法打开输入流）\n"));
    X11Monitor primary;
    for (const X11Monitor& m : display->Monitors())
        if (m.X == 0 && m.Y == 0) primary = m;
    if (primary.Width <= 0)
        throw TMediaException(QStringLiteral("Couldn't open input stream.（无法打开输入流）\n"));

    const std::string source = display->DisplayName() + "+0,0";
    const std::string size = std::to_string(primary.Width) + "x" + std::to_string(primary.Height);
    AvDictionary options;
    options.Set("framerate", "10");
    options.Set("video_size", size.c_str());
    FSource = std::make_unique<AvX11GrabSource>(OpenX11Grab(source, options));

    FEncoder = std::make_unique<AvScreenEncoder>(AvX264Settings{FWidth, FHeight, 10, FGopSize});
    FCodecParams.reset(avcodec_parameters_alloc());
    if (!FCodecParams || avcodec_parameters_from_context(FCodecParams.get(), FEncoder->Codec()) < 0)
        throw TMediaException(QStringLiteral("打开编码器失败"));
}

TPusherThread::~TPusherThread() {
    FWorker.Stop();
    FWorker.Join();
    // Outputs still open when the loop was told to end close with their trailer.
    for (auto& [url, target] : FTargets) {
        target->FWatchdogStart = timeGetTime();
        av_write_trailer(target->FFormatContext.get());
    }
}

int TPusherThread::InterruptCallback(void* opaque) {
    auto* target = static_cast<TPushTarget*>(opaque);
    const uint64_t stamp = target->FWatchdogStart.load();
    if (!WatchdogExpired(stamp, timeGetTime(), PushWatchdogMs)) return 0;
    target->FExpired = true;
    return 1;
}

void TPusherThread::OpenTarget(const QString& url) {
    auto target = std::make_unique<TPushTarget>();
    target->FUrl = url.toStdString();
    TRtspOutput out = OpenRtspOutput(target->FUrl, FCodecParams.get(), FEncoder->Codec()->time_base, "0.1",
                                     &InterruptCallback, target.get(), target->FWatchdogStart);
    target->FFormatContext = std::move(out.Context);
    target->FStream = out.Stream;
    FTargets.emplace(url, std::move(target));
}

bool TPusherThread::PushStart(const QString& url, int width, int height) {
    width &= ~1;
    height &= ~1;
    PusherHome& home = Home();
    std::unique_ptr<TPusherThread> ended; // joined and freed after the lock is released
    std::lock_guard guard(home.Lock);
    if (home.Pusher && home.Pusher->FEnded) ended = std::move(home.Pusher);
    std::unique_ptr<TPusherThread>& pusher = home.Pusher;
    try {
        if (!pusher) pusher.reset(new TPusherThread(width, height, 10, 4, 4194304));
    } catch (const TMediaException& e) {
        qCWarning(lcPush).noquote() << "screen push cannot start:" << e.Message().trimmed();
        return false;
    }
    try {
        if (!pusher->FTargets.count(url)) pusher->OpenTarget(url);
        if (!pusher->FStarted) {
            pusher->FWorker.Start([p = pusher.get()] { p->Execute(); });
            pusher->FStarted = true;
        }
        return true;
    } catch (const TMediaException& e) {
        qCInfo(lcPush).noquote() << "no session with" << url << ":" << e.Message().trimmed();
        return false;
    }
}

void TPusherThread::PushStop() {
    PusherHome& home = Home();
    std::lock_guard guard(home.Lock);
    if (!home.Pusher) return;
    for (auto& [url, target] : home.Pusher->FTargets)
        target->FStop = true;
}

bool TPusherThread::IsPushing(const QString& url) {
    PusherHome& home = Home();
    std::lock_guard guard(home.Lock);
    return home.Pusher && home.Pusher->FTargets.count(url) > 0;
}

void TPusherThread::Serve(const AVPacket* packet) {
    std::lock_guard guard(Home().Lock);
    for (auto it = FTargets.begin(); it != FTargets.end();) {
        TPushTarget& target = *it->second;
        if (target.FStop) {
            target.FWatchdogStart = timeGetTime();
            av_write_trailer(target.FFormatContext.get());
            it = FTargets.erase(it);
            continue;
        }
        AvPacketPtr record(av_packet_clone(packet));
        if (!record) {
            ++it;
            continue;
        }
        AvRescaleStamps(record.get(), FEncoder->Codec()->time_base, target.FStream->time_base);
        record->pos = -1;
        target.FWatchdogStart = timeGetTime();
        const int rc = av_interleaved_write_frame(target.FFormatContext.get(), record.get());
        // A write the watchdog cut off shows only by its mark: the muxer reports success.
        if ((rc < 0 && rc != AVERROR(EINVAL)) || target.FExpired) {
            qCInfo(lcPush).noquote() << "writing to" << it->first << "failed:" << AvErrorText(rc);
            it = FTargets.erase(it);
            continue;
        }
        ++it;
    }
}

void TPusherThread::Execute() {
    AvScreenLoopSteps steps;
    steps.Ready = [this] {
        std::lock_guard guard(Home().Lock);
        return FTargets.empty() ? AvPass::Idle : AvPass::Grab;
    };
    steps.Sink = [this](AVPacket* packet) { Serve(packet); };
    steps.Passed = [this](int) {
        // The last output gone: this pusher ends, and a later PushStart joins it and builds a
        // new one.
        std::lock_guard guard(Home().Lock);
        if (FTargets.empty()) FEnded = true;
        return !FEnded;
    };
    uint32_t reference = timeGetTime();
    steps.Pace = [&reference](AvPass) { reference = Pace(reference, 100); };
    RunScreenEncodeLoop(FWorker, *FSource, *FEncoder, steps);
}
