/*
 * Builds an FFmpeg filter graph that brings two decoded sound streams to one encoder's sample
 * format, layout and rate. Each source is linked by hand to its volume filter, then a parsed
 * description adds the mixing and the way to the sink. The graph owns the filters; the record's
 * other pointers only look into it. Building works on a local record, so a throw frees the partial
 * graph through the destructor.
 */
#include "TAudioMixer.h"

#include "AvError.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <charconv>
#include <utility>

TAudioMixer::~TAudioMixer() {
    FreeAudioMixer(this);
}

// Works on an empty record too: avfilter_graph_free takes a null graph, and sets the pointer to
// null after freeing. The filter pointers are cleared with it because they would otherwise point
// into freed memory.
void FreeAudioMixer(TAudioMixer* mixer) {
    // The graph frees every filter it holds, the ones configuring inserted too.
    avfilter_graph_free(&mixer->Graph);
    mixer->Source1 = mixer->VolumeFilter1 = mixer->Source2 = mixer->VolumeFilter2 = mixer->Sink = nullptr;
    mixer->Volume1 = mixer->Volume2 = 0;
}

std::string VolumeFilterText(float percent) {
    // to_chars never reads the locale: Qt sets LC_NUMERIC from the environment, and a
    // "1,50" would split the filter's arguments.
    char text[64];
    const double value = double(percent) / 100.0;
    // 150 gives 1.5 and so "1.50". The buffer has room for the largest float: divided by 100 it
    // has 37 digits before the point, 40 characters in all.
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    return "volume=" + std::string(text, ec == std::errc() ? end : text);
}

namespace {

struct AvInOutDeleter {
    void operator()(AVFilterInOut* p) const { avfilter_inout_free(&p); }
};

AVFilterContext* MakeSource(AVFilterGraph* graph, AVCodecContext* ctx, const char* name) {
    if (ctx->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || ctx->ch_layout.nb_channels == 0) {
        // Two channels in no known order become stereo; a count of zero is taken as one, mono. The
        // context itself is changed, so the arguments below and the decoder name the same layout.
        const int channels = ctx->ch_layout.nb_channels > 0 ? ctx->ch_layout.nb_channels : 1;
        av_channel_layout_uninit(&ctx->ch_layout);
        av_channel_layout_default(&ctx->ch_layout, channels);
    }
    char layout[128] = {};
    av_channel_layout_describe(&ctx->ch_layout, layout, sizeof layout);
    const char* format = av_get_sample_fmt_name(ctx->sample_fmt);
    char args[512];
    // The arguments come out like
    // "time_base=1/48000:sample_rate=48000:sample_fmt=fltp:channel_layout=stereo". An unset sample
    // format has a null name, which %s must not be given.
    snprintf(args, sizeof args, "time_base=%d/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s",
             ctx->time_base.num, ctx->time_base.den, ctx->sample_rate, format ? format : "none", layout);
    AVFilterContext* source = nullptr;
    if (avfilter_graph_create_filter(&source, avfilter_get_by_name("abuffer"), name, args, nullptr, graph) <
        0)
        return nullptr;
    return source;
}

AVFilterContext* MakeVolume(AVFilterGraph* graph, float percent, const char* name) {
    AVFilterContext* volume = nullptr;
    const std::string text = VolumeFilterText(percent);
    // "volume=1.00" as the filter's argument: the option name and its value.
    if (avfilter_graph_create_filter(&volume, avfilter_get_by_name("volume"), name, text.c_str(), nullptr,
                                     graph) < 0)
        return nullptr;
    return volume;
}

// Describes one open end for the graph parser. The name is duplicated because avfilter_inout_free
// frees it with the list; the filter stays the graph's.
AVFilterInOut* MakeEnd(const char* name, AVFilterContext* filter, AVFilterInOut* next) {
    AVFilterInOut* end = avfilter_inout_alloc();
    if (!end) return nullptr;
    end->name = av_strdup(name);
    end->filter_ctx = filter;
    end->pad_idx = 0;
    end->next = next;
    return end;
}

} // namespace

void BuildAudioMixer(TAudioMixer* mixer, AVCodecContext* micCtx, float micVolume, AVCodecContext* capCtx,
                     float capVolume, const AVCodecContext* encoder) {
    TAudioMixer built;
    built.Graph = avfilter_graph_alloc();
    if (!built.Graph) throw TMediaException(QStringLiteral("Cannot create audio buffer source1\n"));
    built.Graph->nb_threads = 1;

    built.Source1 = MakeSource(built.Graph, micCtx, "in0");
    if (!built.Source1) throw TMediaException(QStringLiteral("Cannot create audio buffer source1\n"));
    built.VolumeFilter1 = MakeVolume(built.Graph, micVolume, "vol0");
    if (!built.VolumeFilter1) throw TMediaException(QStringLiteral("Cannot create audio volume1\n"));
    avfilter_link(built.Source1, 0, built.VolumeFilter1, 0);

    built.Source2 = MakeSource(built.Graph, capCtx, "in1");
    if (!built.Source2) throw TMediaException(QStringLiteral("Cannot create audio buffer source2\n"));
    built.VolumeFilter2 = MakeVolume(built.Graph, capVolume, "vol1");
    if (!built.VolumeFilter2) throw TMediaException(QStringLiteral("Cannot create audio volume2\n"));
    avfilter_link(built.Source2, 0, built.VolumeFilter2, 0);

    if (avfilter_graph_create_filter(&built.Sink, avfilter_get_by_name("abuffersink"), "out", nullptr,
                                     nullptr, built.Graph) < 0)
        throw TMediaException(QStringLiteral("Cannot create audio buffer sink\n"));

    // An encoder without a format of its own has nothing to ask of the sink: that is a
    // failure of the step, not a sink that takes anything.
    const AVSampleFormat formats[] = {encoder->sample_fmt, AV_SAMPLE_FMT_NONE};
    // av_opt_set_int_list reads up to the given terminator, -1, which is also the value of
    // AV_SAMPLE_FMT_NONE. The sink's limits have to stand before the graph is configured, since
    // that is when formats are chosen.
    if (encoder->sample_fmt == AV_SAMPLE_FMT_NONE ||
        av_opt_set_int_list(built.Sink, "sample_fmts", formats, -1, AV_OPT_SEARCH_CHILDREN) < 0)
        throw TMediaException(QStringLiteral("Cannot set output sample format\n"));
    char layout[128] = {};
    if (encoder->ch_layout.nb_channels <= 0 ||
        av_channel_layout_describe(&encoder->ch_layout, layout, sizeof layout) < 0 ||
        av_opt_set(built.Sink, "ch_layouts", layout, AV_OPT_SEARCH_CHILDREN) < 0)
        throw TMediaException(QStringLiteral("Cannot set output channel layout\n"));
    const int rates[] = {encoder->sample_rate, -1};
    if (encoder->sample_rate <= 0 ||
        av_opt_set_int_list(built.Sink, "sample_rates", rates, -1, AV_OPT_SEARCH_CHILDREN) < 0)
        throw TMediaException(QStringLiteral("Cannot set output sample rate\n"));

    // The names are seen from the graph already built: its open outputs, the two volumes, feed the
    // labels [vol0] and [vol1], and its open input, the sink, takes [out].
    std::unique_ptr<AVFilterInOut, AvInOutDeleter> outputs(
        MakeEnd("vol0", built.VolumeFilter1, MakeEnd("vol1", built.VolumeFilter2, nullptr)));
    std::unique_ptr<AVFilterInOut, AvInOutDeleter> inputs(MakeEnd("out", built.Sink, nullptr));
    // The parser takes over both lists and writes back what it left unlinked, so the owners let go
    // first and the remainder is freed by hand, on failure as well.
    AVFilterInOut* in = inputs.release();
    AVFilterInOut* out = outputs.release();
    const int parsed =
        avfilter_graph_parse_ptr(built.Graph, "[vol0][vol1]amix=inputs=2[out]", &in, &out, nullptr);
    avfilter_inout_free(&in);
    avfilter_inout_free(&out);
    if (parsed < 0) throw TMediaException(QStringLiteral("Cannot avfilter_graph_parse_ptr\n"));
    if (avfilter_graph_config(built.Graph, nullptr) < 0)
        throw TMediaException(QStringLiteral("Cannot avfilter_graph_config\n"));
    // The size is set on the sink's input link, which exists only after parsing. The sink then
    // holds samples back until a full frame is there.
    av_buffersink_set_frame_size(built.Sink, 1024);

    // The record is filled only now, whole: a failed step above left it untouched.
    std::swap(mixer->Source1, built.Source1);
    std::swap(mixer->VolumeFilter1, built.VolumeFilter1);
    std::swap(mixer->Source2, built.Source2);
    std::swap(mixer->VolumeFilter2, built.VolumeFilter2);
    std::swap(mixer->Sink, built.Sink);
    std::swap(mixer->Graph, built.Graph);
    mixer->Volume1 = micVolume;
    mixer->Volume2 = capVolume;
}
