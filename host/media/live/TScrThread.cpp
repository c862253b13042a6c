/*
 * Captures the screen into a queue of YUV420P pictures for the target worker, either from the
 * shared desktop capture or from an FFmpeg input, chosen by the OS version. The constructor
 * prepares the source and throws when it cannot. The thread then makes the queue, reports 1, waits
 * for the target to leave 0 and grabs while both stand at 1. When the loop ends, by itself or by
 * an exception, the state becomes 3, which makes the pusher end the cycle.
 */
#include "TScrThread.h"

#include "AvEncoder.h"
#include "LiveException.h"
#include "LiveLog.h"
#include "LiveSources.h"
#include "TDxgiCapture.h"
#include "TLivePusher.h"
#include "TTargetThread.h"
#include "Utils.h"

extern "C" {
#include <libavutil/time.h>
}

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// Ten full-HD pictures, whatever the push's size: a smaller picture fits more often.
constexpr size_t FrameQueueBytes = 1920 * 1080 * 3 / 2 * 10;

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

// Sizes are rounded down to even: 1281 becomes 1280.
TScrThread::TScrThread(const QString& deviceName, float osVersion, int32_t width, int32_t height,
                       int32_t frameRate, TLivePusher* pusher)
    : TThread([this] { Execute(); }), FOsVersion(osVersion), FWidth(width & ~1), FHeight(height & ~1),
      FFrameRate(frameRate), FDeviceName(deviceName), FPusher(pusher) {
    // Odd sizes would leave the chroma planes short of whole rows and misalign every later
    // picture of the queue.
    if (UseDesktopCapture()) {
        try {
            DxgiCaptureEnsure();
        } catch (const TMediaException&) {
            throw TMediaException(QStringLiteral("初始化Dxgi失败2"));
        }
        return;
    }
    const TLiveSource& source = pusher->FSources.Screen;
    std::string address = source.Address;
    if (address.empty()) {
        const char* display = std::getenv("DISPLAY");
        address = display ? display : "";
    }
    TLiveInput in =
        OpenLiveInput(source, address, AVMEDIA_TYPE_VIDEO, {{"framerate", std::to_string(frameRate)}},
                      {QStringLiteral("Couldn't open input video stream.（无法打开输入流）\n"),
                       QStringLiteral("Couldn't find stream information.（无法获取流信息）\n"),
                       QStringLiteral("Didn't find a video stream.（没有找到视频流）\n"),
                       QStringLiteral("Codec not found.（没有找到解码器）\n"),
                       QStringLiteral("Could not open codec.（无法打开解码器）\n")},
                      2);
    TakeLiveInput(*this, std::move(in));
}

TScrThread::~TScrThread() {
    // Has to come here, while the members the loop uses still exist; the base destructor runs
    // after they are gone.
    Shutdown();
}

// An exact 8.1 passes: in single precision it is about 8.1000004, above the double 8.1.
bool TScrThread::UseDesktopCapture() const {
    // NaN compares false: it takes the x11grab way.
    return double(FOsVersion) >= 8.1;
}

void TScrThread::MakeQueue() {
    // A 1280x720 picture takes 1,382,400 bytes, so the budget of 31,104,000 covers 22. A queue
    // that exists is kept.
    if (!FFrameFifo) FFrameFifo = std::make_unique<TFrameQueue>(FWidth, FHeight, FrameQueueBytes);
}

// No target counts as an ended one, so the loops waiting on it stop.
int32_t TScrThread::TargetState() const {
    const TTargetThread* target = FPusher->FTargetThread.get();
    return target ? target->FState.load() : 3;
}

void TScrThread::Execute() {
    try {
        GrabLoop();
    } catch (const TMediaException& e) {
        DebugLogFmt("Screen Exception: %s\n", e.Message());
        qCInfo(lcLive).noquote() << "screen capture ended:" << e.Message().trimmed();
    } catch (const std::exception& e) {
        // Out of memory and the like: the worker still ends in 3, or its cycle would wait for
        // it for ever.
        qCWarning(lcLive) << "screen capture failed:" << e.what();
    }
    FState = 3;
}

void TScrThread::Pace(int64_t count) const {
    // The count of queued pictures against the time since the cycle began, in whole
    // milliseconds of the target's frame interval.
    const TTargetThread* target = FPusher->FTargetThread.get();
    if (!target) return;
    const AVCodecContext* encoder = target->Reference().VideoCodecCtx.get();
    if (!encoder || encoder->time_base.den <= 0) return;
    const int64_t elapsed = (av_gettime() - FPusher->FStartTime.load()) / 1000;
    const int64_t lead = elapsed - int64_t(double(count) * av_q2d(encoder->time_base) * 1000.0);
    const int64_t interval = 1000 * encoder->time_base.num / encoder->time_base.den;
    // At a time base of 1/25 the interval is 40 ms. With 10 pictures queued the due time is 400;
    // at 415 ms the lead is 15 and the wait 25, up to 440. A lead of a whole interval or more
    // means pictures are overdue, and there is no wait.
    if (lead > 0 && lead < interval) SleepMs(int(interval - lead));
}

void TScrThread::GrabLoop() {
    AvFramePtr grabbed = MakeAvFrame();
    AvFramePtr yuv = MakeYuvFrame(FWidth, FHeight);
    AvPacketPtr packet = MakeAvPacket();
    if (!grabbed || !yuv || !packet) throw TMediaException(QStringLiteral("out of memory"));
    std::vector<uint8_t> grabBuffer;
    const bool desktop = UseDesktopCapture();
    bool first = true;

    // The queue has to exist before the state says 1, as that tells the pusher this worker is
    // running.
    MakeQueue();
    FState = 1;
    while (!Terminated() && FState == 1 && TargetState() == 0)
        SleepMs(1);

    int64_t count = 0;
    auto convert = [&](const uint8_t* const* planes, const int* strides, int width, int height,
                       AVPixelFormat format) {
        return FScaler.Scale(AvPicture{planes, strides, width, height, format}, yuv.get());
    };
    while (!Terminated() && FState == 1 && TargetState() == 1) {
        SleepMs(1);
        Pace(count);
        if (desktop) {
            // The shared pointer keeps the capture alive through this round, even if it is
            // released elsewhere meanwhile.
            const std::shared_ptr<TDxgiCapture> capture = DxgiCapture();
            if (!capture) {
                SleepMs(10);
                continue;
            }
            // The buffer follows the monitor's size, so a monitor larger than 4K still fits.
            const QString& name = FDeviceName.isEmpty() ? capture->DefaultDevice() : FDeviceName;
            const auto output = capture->Outputs().find(name);
            if (output != capture->Outputs().end()) {
                // BGRA takes four bytes a pixel, 8,294,400 for 1920x1080. The buffer only grows;
                // for a name not in the list it keeps its size, which GrabFrame is told.
                const size_t need = size_t(output->second.Width) * size_t(output->second.Height) * 4;
                if (grabBuffer.size() < need) grabBuffer.resize(need);
            }
            int width = 0;
            int height = 0;
            if (!capture->GrabFrame(FDeviceName, grabBuffer.data(), grabBuffer.size(), &width, &height) ||
                width <= 0 || height <= 0) {
                SleepMs(10);
                continue;
            }
            if (first) {
                DebugLogFmt("屏幕分辨率信息 w,h   Width,Height: %d %d     %d %d\n", width, height, FWidth,
                            FHeight);
                first = false;
            }
            const uint8_t* planes[1] = {grabBuffer.data()};
            const int strides[1] = {width * 4};
            if (!convert(planes, strides, width, height, AV_PIX_FMT_BGRA)) continue;
            // Only a picture the queue accepted counts, so Pace treats a refused one as still
            // owed.
            if (FFrameFifo->Write(yuv.get())) ++count;
            continue;
        }
        // Freed at the start of a round, so that each continue below may leave the packet as it
        // is.
        av_packet_unref(packet.get());
        if (av_read_frame(FFormatCtx.get(), packet.get()) < 0) continue;
        // The read may have waited long enough for a stop to come in, so the states are looked at
        // again before decoding.
        if (Terminated() || FState != 1 || TargetState() != 1) break;
        if (packet->stream_index != FStreamIndex) continue;
        if (avcodec_send_packet(FCodecCtx.get(), packet.get()) < 0) continue;
        while (avcodec_receive_frame(FCodecCtx.get(), grabbed.get()) >= 0) {
            if (convert(grabbed->data, grabbed->linesize, grabbed->width, grabbed->height,
                        AVPixelFormat(grabbed->format)) &&
                FFrameFifo->Write(yuv.get()))
                ++count;
            av_frame_unref(grabbed.get());
        }
    }
    // Execute sets 3 again to cover the exits by exception.
    FState = 3;
}
