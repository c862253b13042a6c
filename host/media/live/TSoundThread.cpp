/*
 * Pulls sound from an FFmpeg input into a queue that the target worker's mixer empties. The
 * constructors open the input on the caller's thread and give the base a loop that calls the
 * class's own Execute; from there RunLoop catches what is thrown while CaptureLoop reads, decodes
 * and queues. The state fields tie the threads together: capture starts when the target worker
 * reaches 1 and stops once it leaves 1.
 */
#include "TSoundThread.h"

#include "LiveException.h"
#include "LiveLog.h"
#include "TLivePusher.h"
#include "TTargetThread.h"
#include "Utils.h"

#include <chrono>
#include <thread>

namespace {

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

TSoundThread::~TSoundThread() {
    Shutdown();
}

void TSoundThread::MakeQueue() {
    // An existing queue is kept, so the loop may call this after another caller has. A time base
    // of 1/44100 gives room for 132300 samples.
    if (FSampleFifo) return;
    // Three seconds of the decoder's samples.
    FSampleFifo = std::make_unique<TSampleQueue>(FCodecCtx->sample_fmt, FCodecCtx->ch_layout.nb_channels,
                                                 3 * FCodecCtx->time_base.den);
}

// A missing target worker counts as ended, so neither loop in CaptureLoop waits for one.
int32_t TSoundThread::TargetState() const {
    const TTargetThread* target = FPusher->FTargetThread.get();
    return target ? target->FState.load() : 3;
}

void TSoundThread::RunLoop(const char* name, bool checkBeforeDecode) {
    try {
        CaptureLoop(checkBeforeDecode);
    } catch (const TMediaException& e) {
        DebugLogFmt(name, e.Message());
        qCInfo(lcLive).noquote() << "sound capture ended:" << e.Message().trimmed();
    } catch (const std::exception& e) {
        // Out of memory and the like: the worker still ends in 3, or its cycle would wait for
        // it for ever.
        qCWarning(lcLive) << "sound capture failed:" << e.what();
    }
    FState = 3;
}

void TSoundThread::CaptureLoop(bool checkBeforeDecode) {
    AvFramePtr frame = MakeAvFrame();
    AvPacketPtr packet = MakeAvPacket();
    if (!frame || !packet) throw TMediaException(QStringLiteral("out of memory"));
    // The queue must exist before state 1 is published: the target worker reads FSampleFifo from
    // its own thread once it sees 1.
    MakeQueue();
    FState = 1;
    while (!Terminated() && FState == 1 && TargetState() == 0)
        SleepMs(1);

    while (!Terminated() && FState == 1 && TargetState() == 1) {
        SleepMs(1);
        av_packet_unref(packet.get());
        // A failed read, whatever its code, is tried again after the 1 ms sleep; the loop
        // conditions decide when to give up.
        if (av_read_frame(FFormatCtx.get(), packet.get()) < 0) continue;
        if (checkBeforeDecode && (Terminated() || FState != 1)) break;
        if (packet->stream_index != FStreamIndex) continue;
        // Every frame a packet gives is queued whole; a packet the decoder refuses ends
        // this source alone.
        if (avcodec_send_packet(FCodecCtx.get(), packet.get()) < 0) break;
        av_packet_unref(packet.get());
        int rc = 0;
        while ((rc = avcodec_receive_frame(FCodecCtx.get(), frame.get())) >= 0) {
            FSampleFifo->Write(frame.get());
            av_frame_unref(frame.get());
        }
        // EAGAIN only means that the decoder wants another packet; other errors end the capture.
        if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) break;
    }
    FState = 3;
}

// The body reads FDeviceName because deviceName has already been moved from.
TMicThread::TMicThread(QString deviceName, uint32_t volume, TLivePusher* pusher)
    : TSoundThread(volume, pusher, [this] { Execute(); }), FDeviceName(std::move(deviceName)) {
    const TLiveSource& source = pusher->FSources.Microphone;
    // The PulseAudio source's name, in UTF-8 as FFmpeg takes it.
    const std::string address = source.Address.empty() ? FDeviceName.toStdString() : source.Address;
    TakeLiveInput(*this,
                  OpenLiveInput(source, address, AVMEDIA_TYPE_AUDIO, {},
                                {QStringLiteral("Couldn't open input audio stream: %d %s"),
                                 QStringLiteral("Couldn't find stream information.（无法获取流信息）\n"),
                                 QStringLiteral("Didn't find a video stream.（没有找到视频流）\n"),
                                 QStringLiteral("Codec not found.（没有找到解码器）\n"),
                                 QStringLiteral("Could not open codec.（无法打开解码器）\n")},
                                2));
}

// The base destructor calls Shutdown too, but by then the TMicThread part that the loop's Execute
// belongs to is gone, so it has to be called here first.
TMicThread::~TMicThread() {
    Shutdown();
}

// With true, a packet that arrives after a stop was asked is dropped undecoded; TCapThread passes
// false and still decodes it.
void TMicThread::Execute() {
    RunLoop("Mic Exception: %s\n", true);
}

TCapThread::TCapThread(uint32_t volume, TLivePusher* pusher)
    : TSoundThread(volume, pusher, [this] { Execute(); }) {
    const TLiveSource& source = pusher->FSources.SystemSound;
    TakeLiveInput(
        *this, OpenLiveInput(source, source.Address, AVMEDIA_TYPE_AUDIO, {},
                             {QStringLiteral("Couldn't open input audio stream: %d virtual-audio-capturer"),
                              QStringLiteral("Couldn't find stream2 information.（无法获取流信息）\n"),
                              QStringLiteral("Didn't find a audio stream2.（没有找到视频流）\n"),
                              QStringLiteral("Codec2 not found.（没有找到解码器）\n"),
                              QStringLiteral("Could not open codec2.（无法打开解码器）\n")},
                             2));
}

TCapThread::~TCapThread() {
    Shutdown();
}

void TCapThread::Execute() {
    RunLoop("Cap Exception: %s\n", false);
}
