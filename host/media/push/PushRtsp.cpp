#include "PushRtsp.h"

#include "AvClock.h"
#include "AvError.h"
#include "PushLog.h"

#include <chrono>
#include <thread>

TRtspOutput OpenRtspOutput(const std::string& url, const AVCodecParameters* params, AVRational timeBase,
                           const char* muxDelay, int (*interrupt)(void*), void* opaque,
                           std::atomic<uint64_t>& stamp) {
    TRtspOutput out;
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, "rtsp", url.c_str()) < 0 || !raw)
        throw TMediaException(QStringLiteral("Could not create output context\n"));
    out.Context.reset(raw);
    out.Context->interrupt_callback.callback = interrupt;
    out.Context->interrupt_callback.opaque = opaque;

    // The stream describes what the encoder makes, not what was captured.
    out.Stream = avformat_new_stream(out.Context.get(), nullptr);
    if (!out.Stream || avcodec_parameters_copy(out.Stream->codecpar, params) < 0)
        throw TMediaException(QStringLiteral("Could not create output context\n"));
    out.Stream->codecpar->codec_tag = 0;
    out.Stream->time_base = timeBase;

    out.Context->flush_packets = 1;
    out.Context->flags |= AVFMT_FLAG_FLUSH_PACKETS;
    if (!(out.Context->oformat->flags & AVFMT_NOFILE)) {
        if (avio_open2(&out.Context->pb, url.c_str(), AVIO_FLAG_WRITE, &out.Context->interrupt_callback,
                       nullptr) < 0)
            throw TMediaException(QStringLiteral("Could not open output URL\n"));
    }

    AvDictionary options;
    options.Set("rtsp_transport", "tcp");
    options.Set("muxdelay", muxDelay);
    stamp = timeGetTime();
    const int rc = avformat_write_header(out.Context.get(), options.Address());
    stamp = 0;
    if (rc < 0) {
        qCInfo(lcPush).noquote() << "RTSP set-up with" << QString::fromStdString(url)
                                 << "failed:" << AvErrorText(rc);
        throw TMediaException(QStringLiteral("Error occurred when opening output URL\n"));
    }
    return out;
}

// Counting from the end of the sleep keeps passes `interval` apart, so the pictures go out
// at the rate their stamps say; a pass that ran late starts the next interval from now.
uint32_t Pace(uint32_t reference, uint32_t interval) {
    const uint32_t now = timeGetTime();
    if (now - reference >= interval) return now;
    std::this_thread::sleep_for(std::chrono::milliseconds(interval - (now - reference)));
    return reference + interval;
}
