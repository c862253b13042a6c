// The target worker's construction: both outputs, their encoders and headers, the live
// output's watchdog.
#include "TTargetThread.h"

#include "AvClock.h"
#include "AvInit.h"
#include "LiveException.h"
#include "LiveLog.h"
#include "TLivePusher.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace {

constexpr int64_t WatchdogMs = 10000;
// How long a call may block after a stop was asked.
constexpr int64_t StuckMs = 200;

// Texts the URL must begin with, case-sensitive, and the muxer each one takes.
const char* LiveMuxer(const std::string& url) {
    if (url.rfind("rtmp", 0) == 0 || url.rfind("http", 0) == 0) return "flv";
    if (url.rfind("rtsp", 0) == 0) return "rtsp";
    return nullptr;
}

} // namespace

bool LiveWatchdogExpired(int64_t lastWrite, uint32_t now, int64_t limitMs) {
    return WatchdogExpired(uint64_t(lastWrite), now, limitMs);
}

TTargetThread::TTargetThread(const QString& url, const QString& outputFile, int32_t width, int32_t height,
                             int32_t frameRate, int32_t gopSize, TLivePusher* pusher)
    : TThread([this] { Execute(); }), FUrl(url.toStdString()), FOutputFile(outputFile.toStdString()),
      FWidth(width & ~1), FHeight(height & ~1), FFrameRate(frameRate), FGopSize(gopSize), FPusher(pusher) {
    AvRegisterAll();
    // Whatever raises below, the members already made are released by their handles: a
    // retry about once a second must not leak encoders and connections.
    try {
        if (!FUrl.empty()) OpenLive();
        if (!FOutputFile.empty()) OpenFile();
    } catch (const TMediaException&) {
        // A live output whose header went out is closed properly (the RTSP muxer frees its
        // sessions only in its trailer) before the handles go.
        if (FLive.HeaderWritten) {
            FFinishing = true;
            FLastWriteTime = timeGetTime();
            av_write_trailer(FLive.FormatCtx.get());
        }
        throw;
    }
    FLastWriteTime = 0;

    const AVBitStreamFilter* adts = av_bsf_get_by_name("aac_adtstoasc");
    AVBSFContext* bsf = nullptr;
    if (!adts || av_bsf_alloc(adts, &bsf) < 0)
        throw TMediaException(QStringLiteral("aac_adtstoasc not found"));
    FAdtsFilter.reset(bsf);
    const TLiveOutput& ref = Reference();
    if (ref.AudioCodecCtx) {
        avcodec_parameters_from_context(bsf->par_in, ref.AudioCodecCtx.get());
        bsf->time_base_in = ref.AudioCodecCtx->time_base;
    } else {
        bsf->par_in->codec_type = AVMEDIA_TYPE_AUDIO;
        bsf->par_in->codec_id = AV_CODEC_ID_AAC;
    }
    if (av_bsf_init(bsf) < 0) throw TMediaException(QStringLiteral("aac_adtstoasc not found"));
}

TTargetThread::~TTargetThread() {
    Shutdown();
    // A worker whose thread never ran still closes the outputs it opened.
    Finish();
}

int TTargetThread::InterruptCallback(void* opaque) {
    const auto* self = static_cast<const TTargetThread*>(opaque);
    const int64_t armed = self->FLastWriteTime;
    const uint32_t now = timeGetTime();
    // A stop asked of the worker or of its push ends a call that is stuck (blocked for more
    // than a moment) without waiting for the watchdog. FFmpeg asks before every write, so a
    // healthy write is never cut off by a stop; the trailers, written after the stop, answer
    // to the watchdog alone.
    const bool stopAsked = self->FState == 3 || (self->FPusher && self->FPusher->FState == 3);
    if (stopAsked && !self->FFinishing && armed != 0 && LiveWatchdogExpired(armed, now, StuckMs)) return 1;
    return LiveWatchdogExpired(armed, now) ? 1 : 0;
}

void TTargetThread::AddStreams(TLiveOutput& out) {
    AVFormatContext* ctx = out.FormatCtx.get();
    const bool globalHeader = out.OutputFormat->flags & AVFMT_GLOBALHEADER;

    // Audio first, so both outputs carry audio at 0 and video at 1.
    out.AudioCodec = avcodec_find_encoder_by_name("aac");
    if (!out.AudioCodec) out.AudioCodec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    out.AudioStream = avformat_new_stream(ctx, nullptr);
    out.AudioCodecCtx.reset(out.AudioCodec ? avcodec_alloc_context3(out.AudioCodec) : nullptr);
    if (!out.AudioStream || !out.AudioCodecCtx)
        throw TMediaException(QStringLiteral("Audio 编码器打开失败，退出程序"));
    out.AudioStream->id = out.AudioStream->index;
    FAudioIndex = out.AudioStream->index;
    AVCodecContext* a = out.AudioCodecCtx.get();
    a->codec_type = AVMEDIA_TYPE_AUDIO;
    a->codec_tag = 0;
    a->time_base = AVRational{1, 44100};
    a->sample_rate = 44100;
    av_channel_layout_default(&a->ch_layout, 1);
    a->frame_size = 1024;
    a->sample_fmt = out.AudioCodec->sample_fmts ? out.AudioCodec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    if (globalHeader) a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    // By name: the first H.264 encoder FFmpeg lists may be a hardware one that is not there.
    out.VideoCodec = avcodec_find_encoder_by_name("libx264");
    if (!out.VideoCodec) out.VideoCodec = avcodec_find_encoder(AV_CODEC_ID_H264);
    out.VideoStream = avformat_new_stream(ctx, nullptr);
    out.VideoCodecCtx.reset(out.VideoCodec ? avcodec_alloc_context3(out.VideoCodec) : nullptr);
    if (!out.VideoStream || !out.VideoCodecCtx)
        throw TMediaException(QStringLiteral("Video 编码器打开失败，退出程序"));
    out.VideoStream->id = out.VideoStream->index;
    FVideoIndex = out.VideoStream->index;
    AVCodecContext* v = out.VideoCodecCtx.get();
    v->codec_type = AVMEDIA_TYPE_VIDEO;
    v->codec_tag = 0;
    v->width = FWidth;
    v->height = FHeight;
    v->pix_fmt = AV_PIX_FMT_YUV420P;
    v->time_base = AVRational{1, FFrameRate};
    v->framerate = AVRational{FFrameRate, 1};
    v->gop_size = FGopSize;
    v->max_b_frames = 0;
    v->qmin = 30;
    v->qmax = 51;
    v->max_qdiff = 4;
    v->qcompress = 0.8f;
    v->me_range = 0;
    if (globalHeader) v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    AvDictionary options;
    options.Set("preset", "veryfast");
    options.Set("tune", "zerolatency");
    if (avcodec_open2(a, out.AudioCodec, options.Address()) < 0)
        throw TMediaException(QStringLiteral("Audio 编码器打开失败，退出程序"));
    if (avcodec_parameters_from_context(out.AudioStream->codecpar, a) < 0)
        throw TMediaException(QStringLiteral("Failed to copy encoder parameters to output stream"));
    out.AudioStream->time_base = a->time_base;
    AvDictionary videoOptions;
    videoOptions.Set("preset", "veryfast");
    videoOptions.Set("tune", "zerolatency");
    if (avcodec_open2(v, out.VideoCodec, videoOptions.Address()) < 0)
        throw TMediaException(QStringLiteral("Video 编码器打开失败，退出程序"));
    // Each encoder is our own context: the muxer sees its parameters only through the stream.
    if (avcodec_parameters_from_context(out.VideoStream->codecpar, v) < 0)
        throw TMediaException(QStringLiteral("Failed to copy encoder parameters to output stream"));
    out.VideoStream->time_base = v->time_base;

    ctx->flush_packets = 1;
    ctx->flags |= AVFMT_FLAG_FLUSH_PACKETS;
    ctx->audio_codec_id = out.OutputFormat->audio_codec;
    ctx->video_codec_id = out.OutputFormat->video_codec;
}

void TTargetThread::OpenLive() {
    const QString refused = QStringLiteral("连接流媒体服务器超时，请稍后再试。");
    const char* muxer = LiveMuxer(FUrl);
    AVFormatContext* ctx = nullptr;
    if (!muxer || avformat_alloc_output_context2(&ctx, nullptr, muxer, FUrl.c_str()) < 0 || !ctx)
        throw LiveException(1, refused);
    FLive.FormatCtx.reset(ctx);
    ctx->max_delay = 100000;
    ctx->max_interleave_delta = 1000;
    ctx->interrupt_callback = AVIOInterruptCB{&TTargetThread::InterruptCallback, this};
    FLive.OutputFormat = ctx->oformat;
    AddStreams(FLive);

    // The connection is made under the watchdog: a server that accepts and never answers
    // cannot hold the cycle past 10 s. FFmpeg 5.1's RTSP muxer has no "stimeout"; the
    // watchdog alone bounds its set-up too.
    FLastWriteTime = timeGetTime();
    if (!(FLive.OutputFormat->flags & AVFMT_NOFILE)) {
        const int rc = avio_open2(&ctx->pb, FUrl.c_str(), AVIO_FLAG_WRITE, &ctx->interrupt_callback, nullptr);
        if (rc < 0) {
            qCInfo(lcLive) << "live output" << FUrl.c_str() << "cannot be opened:" << AvErrorText(rc);
            throw LiveException(1, QStringLiteral("打开流媒体服务器超时，请稍后再试。"));
        }
    }
    FLastWriteTime = timeGetTime();
    const int rc = avformat_write_header(ctx, nullptr);
    if (rc < 0) {
        qCInfo(lcLive) << "live output" << FUrl.c_str() << "refused the header:" << AvErrorText(rc);
        throw LiveException(1, QStringLiteral("Error occurred when opening output URL\n"));
    }
    FLive.HeaderWritten = true;
}

void TTargetThread::OpenFile() {
    const QString failed = QStringLiteral("创建输出文件失败。");
    AVFormatContext* ctx = nullptr;
    // A name that chooses no container is a file that cannot be created.
    if (avformat_alloc_output_context2(&ctx, nullptr, nullptr, FOutputFile.c_str()) < 0 || !ctx)
        throw LiveException(1, failed);
    FFile.FormatCtx.reset(ctx);
    FFile.OutputFormat = ctx->oformat;
    AddStreams(FFile);
    if (!(FFile.OutputFormat->flags & AVFMT_NOFILE)) {
        const int rc = avio_open(&ctx->pb, FOutputFile.c_str(), AVIO_FLAG_WRITE);
        if (rc < 0) {
            qCInfo(lcLive) << "output file" << FOutputFile.c_str() << "cannot be created:" << AvErrorText(rc);
            throw LiveException(1, failed);
        }
    }
    if (avformat_write_header(ctx, nullptr) < 0) throw LiveException(1, failed);
    FFile.HeaderWritten = true;
}
