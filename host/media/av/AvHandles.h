// Owning handles for the FFmpeg objects the media code holds, so an early return or an
// exception never leaks one. Each deleter is the library's own free function.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <memory>

struct AvCodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct AvCodecParametersDeleter {
    void operator()(AVCodecParameters* p) const { avcodec_parameters_free(&p); }
};
struct AvFrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct AvPacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsContextDeleter {
    void operator()(auto* scaler) const { sws_freeContext(scaler); }
};
struct AvDictionaryDeleter {
    void operator()(AVDictionary* d) const { av_dict_free(&d); }
};
struct AvMemDeleter {
    void operator()(void* p) const { av_free(p); }
};
// An input opened with avformat_open_input.
struct AvInputContextDeleter {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
// An output context: its I/O is closed when the muxer opened one (formats without
// AVFMT_NOFILE), then the context and its streams are freed. The trailer is the owner's
// business: it is written, or not, before the handle goes.
struct AvOutputContextDeleter {
    void operator()(AVFormatContext* c) const {
        if (c->oformat && !(c->oformat->flags & AVFMT_NOFILE)) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};

using AvCodecContextPtr = std::unique_ptr<AVCodecContext, AvCodecContextDeleter>;
using AvCodecParametersPtr = std::unique_ptr<AVCodecParameters, AvCodecParametersDeleter>;
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameDeleter>;
using AvPacketPtr = std::unique_ptr<AVPacket, AvPacketDeleter>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;
using AvInputContextPtr = std::unique_ptr<AVFormatContext, AvInputContextDeleter>;
using AvOutputContextPtr = std::unique_ptr<AVFormatContext, AvOutputContextDeleter>;
// Bytes from av_malloc (picture buffers the encoder or scaler reads with SIMD alignment).
using AvBufferPtr = std::unique_ptr<uint8_t, AvMemDeleter>;

// An AVDictionary filled by the caller and freed whatever FFmpeg left in it. FFmpeg takes the
// address of the pointer and may replace it, hence the explicit holder rather than a unique_ptr.
class AvDictionary {
public:
    AvDictionary() = default;
    AvDictionary(const AvDictionary&) = delete;
    AvDictionary& operator=(const AvDictionary&) = delete;
    ~AvDictionary() { av_dict_free(&FDict); }

    void Set(const char* key, const char* value) { av_dict_set(&FDict, key, value, 0); }
    AVDictionary** Address() { return &FDict; }
    AVDictionary* Get() const { return FDict; }

private:
    AVDictionary* FDict = nullptr;
};

inline AvFramePtr MakeAvFrame() {
    return AvFramePtr(av_frame_alloc());
}
inline AvPacketPtr MakeAvPacket() {
    return AvPacketPtr(av_packet_alloc());
}
