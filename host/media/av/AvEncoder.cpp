/*
 * Opens an H.264 encoder, allocates the pictures it reads, runs FFmpeg's send/receive cycle and
 * converts stamps for an output. A caller opens the context once, then passes it to AvEncode for
 * each picture, and with a null frame at the end to flush what the encoder still holds. Packets
 * reach the sink in the encoder's time base, where one unit is one frame.
 */
#include "AvEncoder.h"

#include "AvError.h"
#include "AvLog.h"

extern "C" {
#include <libavutil/opt.h>
}

AvCodecContextPtr OpenX264Encoder(const AvX264Settings& settings, AvEncoderStatus* status) {
    // By name: the first H.264 encoder FFmpeg lists may be a hardware one that is not there.
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    // Any other H.264 encoder FFmpeg offers will do when libx264 is not built in.
    if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    AvCodecContextPtr ctx(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!ctx) {
        *status = AvEncoderStatus::NoEncoder;
        return {};
    }
    // Results are ignored, so an encoder without these private options still opens. They must be
    // set before avcodec_open2, which reads them.
    av_opt_set(ctx->priv_data, "preset", settings.Preset, 0);
    av_opt_set(ctx->priv_data, "qp", settings.Qp, AV_OPT_SEARCH_CHILDREN);
    ctx->codec_type = AVMEDIA_TYPE_VIDEO;
    ctx->codec_id = AV_CODEC_ID_H264;
    ctx->max_b_frames = 0;
    ctx->width = settings.Width;
    ctx->height = settings.Height;
    ctx->time_base = AVRational{1, settings.FrameRate};
    ctx->framerate = AVRational{settings.FrameRate, 1};
    ctx->gop_size = settings.GopSize;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    ctx->qmin = 10;
    ctx->qmax = 51;
    ctx->me_range = 0;
    ctx->max_qdiff = 4;
    ctx->qcompress = 0.6f;
    if (settings.GlobalHeader) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int rc = avcodec_open2(ctx.get(), codec, nullptr);
    if (rc < 0) {
        qCWarning(lcMedia) << "opening the H.264 encoder failed:" << AvErrorText(rc);
        *status = AvEncoderStatus::OpenFailed;
        return {};
    }
    *status = AvEncoderStatus::Ok;
    return ctx;
}

AvFramePtr MakeYuvFrame(int width, int height) {
    AvFramePtr frame = MakeAvFrame();
    if (!frame) return {};
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return {};
    return frame;
}

bool AvEncode(AVCodecContext* encoder, const AVFrame* frame, AVPacket* scratch,
              const std::function<void(AVPacket*)>& sink) {
    int rc = avcodec_send_frame(encoder, frame);
    // AVERROR_EOF means the encoder was already drained; the receive loop then reports the end as
    // success.
    if (rc < 0 && rc != AVERROR_EOF) return false;
    for (;;) {
        rc = avcodec_receive_packet(encoder, scratch);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) return false;
        if (scratch->size > 0) sink(scratch);
        // The sink's packet data is released here, so a sink that keeps it must take its own
        // reference.
        av_packet_unref(scratch);
    }
}

void AvRescaleStamps(AVPacket* packet, AVRational from, AVRational to) {
    // PASS_MINMAX leaves AV_NOPTS_VALUE, the smallest int64, unscaled. Otherwise pts 3 at 1/10
    // becomes 27000 at 1/90000.
    const auto rounding = AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX);
    packet->pts = av_rescale_q_rnd(packet->pts, from, to, rounding);
    packet->dts = av_rescale_q_rnd(packet->dts, from, to, rounding);
    packet->duration = av_rescale_q(packet->duration, from, to);
}
