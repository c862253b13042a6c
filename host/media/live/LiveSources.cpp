/*
 * Opens a capture input and the decoder for its best stream, from a table entry naming format,
 * address and options. The steps run in FFmpeg's required order, and each failure raises its own
 * text through Fail. Whatever has been opened belongs to the TLiveInput's handles by then, so a
 * raise at any later step releases it.
 */
#include "LiveSources.h"

#include "AvInit.h"
#include "LiveException.h"
#include "LiveLog.h"

TLiveSources DefaultLiveSources() {
    TLiveSources s;
    s.Screen = {"x11grab", "", {}};
    s.Microphone = {"pulse", "", {{"sample_rate", "44100"}}};
    s.SystemSound = {"pulse", "@DEFAULT_MONITOR@", {}};
    return s;
}

namespace {

[[noreturn]] void Fail(int code, const QString& message) {
    if (code) throw LiveException(code, message);
    throw TMediaException(message);
}

} // namespace

TLiveInput OpenLiveInput(const TLiveSource& source, const std::string& address, AVMediaType kind,
                         const std::vector<std::pair<std::string, std::string>>& extra,
                         const TInputMessages& messages, int code) {
    AvRegisterAll();
    TLiveInput in;
    // Null has two meanings here: with an empty format name FFmpeg detects the format itself, with
    // a given name the format is unknown and is refused below.
    in.InputFormat = source.Format.empty() ? nullptr : av_find_input_format(source.Format.c_str());
    AvDictionary options;
    for (const auto& [key, value] : source.Options)
        options.Set(key.c_str(), value.c_str());
    for (const auto& [key, value] : extra)
        options.Set(key.c_str(), value.c_str());

    AVFormatContext* ctx = avformat_alloc_context();
    int rc = ctx ? 0 : AVERROR(ENOMEM);
    // A format this FFmpeg lacks is an input that cannot be opened, not a guess at another.
    if (rc == 0 && !in.InputFormat && !source.Format.empty()) {
        // The context has not reached avformat_open_input yet, so it is freed by hand.
        avformat_free_context(ctx);
        rc = AVERROR_DEMUXER_NOT_FOUND;
    }
    // On failure this call frees the context and nulls the pointer, so the error branch has
    // nothing to release.
    if (rc == 0) rc = avformat_open_input(&ctx, address.c_str(), in.InputFormat, options.Address());
    if (rc != 0) {
        qCInfo(lcLive) << source.Format.c_str() << QString::fromStdString(address)
                       << "cannot be opened:" << AvErrorText(rc);
        QString text = messages.Open;
        // The number goes in before the address, so a "%d" inside an address stays as it is.
        text.replace(QLatin1String("%d"), QString::number(rc));
        text.replace(QLatin1String("%s"), QString::fromUtf8(address.c_str()));
        Fail(code, text);
    }
    // Ownership passes to the handle before the next step that can raise.
    in.FormatCtx.reset(ctx);
    if (avformat_find_stream_info(ctx, nullptr) < 0) Fail(code, messages.Info);
    // The two -1 arguments ask for no particular stream and no related one; a negative result
    // means there is none of this kind.
    in.StreamIndex = av_find_best_stream(ctx, kind, -1, -1, nullptr, 0);
    if (in.StreamIndex < 0) Fail(code, messages.NoStream);
    in.Stream = ctx->streams[in.StreamIndex];
    in.Codec = avcodec_find_decoder(in.Stream->codecpar->codec_id);
    if (!in.Codec) Fail(code, messages.NoCodec);
    in.CodecCtx.reset(avcodec_alloc_context3(in.Codec));
    if (!in.CodecCtx || avcodec_parameters_to_context(in.CodecCtx.get(), in.Stream->codecpar) < 0)
        Fail(code, messages.OpenCodec);
    // Tells the decoder the unit of the packets' timestamps, and has to be set before
    // avcodec_open2.
    in.CodecCtx->pkt_timebase = in.Stream->time_base;
    if (avcodec_open2(in.CodecCtx.get(), in.Codec, nullptr) < 0) Fail(code, messages.OpenCodec);
    // At 44100 Hz one tick is 1/44100 s, so a second of sound is 44100 ticks. A rate of 0 is left
    // out because it would give a zero denominator.
    if (kind == AVMEDIA_TYPE_AUDIO && in.CodecCtx->sample_rate > 0)
        in.CodecCtx->time_base = AVRational{1, in.CodecCtx->sample_rate};
    return in;
}
