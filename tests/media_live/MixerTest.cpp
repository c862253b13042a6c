// The mixing graph: its volume texts, frames of the encoder's format from two sources of other
// formats, default layouts, and a failing build that leaves the record empty.
#include "AvError.h"
#include "AvHandles.h"
#include "TAudioMixer.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
}

#include <clocale>
#include <cmath>

namespace {

// A decoder's description of its samples, as the sound workers' contexts carry it.
AvCodecContextPtr Described(AVSampleFormat format, int rate, int channels, bool layout = true) {
    // No codec is given and the context is never opened: it only carries the fields the mixer
    // reads when it describes a source.
    AvCodecContextPtr ctx(avcodec_alloc_context3(nullptr));
    ctx->sample_fmt = format;
    ctx->sample_rate = rate;
    // One tick is one sample, so a block's pts is the index of its first sample, and Mix can read
    // the sample rate from time_base.den.
    ctx->time_base = AVRational{1, rate};
    if (layout)
        av_channel_layout_default(&ctx->ch_layout, channels);
    else {
        // Only a channel count without an arrangement, as a decoder leaves it when it does not
        // know which speakers the channels belong to.
        ctx->ch_layout.order = AV_CHANNEL_ORDER_UNSPEC;
        ctx->ch_layout.nb_channels = channels;
    }
    return ctx;
}

// An opened mono AAC encoder at 44100 Hz. Opening matters: it sets frame_size to AAC's 1024
// samples, the frame length the tests expect from the sink.
AvCodecContextPtr AacEncoder() {
    const AVCodec* aac = avcodec_find_encoder_by_name("aac");
    AvCodecContextPtr ctx(avcodec_alloc_context3(aac));
    ctx->sample_rate = 44100;
    ctx->time_base = AVRational{1, 44100};
    // The first format FFmpeg's own AAC encoder lists is planar float, which is why Peak may read
    // the mixed frames as floats.
    ctx->sample_fmt = aac->sample_fmts[0];
    av_channel_layout_default(&ctx->ch_layout, 1);
    EXPECT_EQ(avcodec_open2(ctx.get(), aac, nullptr), 0);
    return ctx;
}

// A block of a 440 Hz tone (or silence) in the context's format, `samples` long.
AvFramePtr Block(const AVCodecContext* ctx, int samples, int64_t pts, bool tone) {
    AvFramePtr f = MakeAvFrame();
    f->nb_samples = samples;
    f->format = ctx->sample_fmt;
    f->sample_rate = ctx->sample_rate;
    av_channel_layout_copy(&f->ch_layout, &ctx->ch_layout);
    // The buffer's size is worked out from the format, sample count and layout, so these have to
    // be set before this call.
    EXPECT_EQ(av_frame_get_buffer(f.get(), 0), 0);
    const int channels = ctx->ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(ctx->sample_fmt);
    for (int i = 0; i < samples; ++i) {
        // Counting from pts keeps the tone's phase unbroken from block to block. A click at each
        // seam would otherwise add peaks of its own.
        const double v = tone ? 0.5 * std::sin(2 * M_PI * 440 * double(pts + i) / ctx->sample_rate) : 0;
        for (int c = 0; c < channels; ++c) {
            // S16 is interleaved in data[0]: with 2 channels, sample 3 of channel 1 sits at index
            // 7. Planar formats keep each channel in its own plane, and that branch writes floats,
            // so it fits FLTP.
            if (ctx->sample_fmt == AV_SAMPLE_FMT_S16)
                reinterpret_cast<int16_t*>(f->data[0])[i * channels + c] = int16_t(v * 32767);
            else if (planar)
                reinterpret_cast<float*>(f->data[c])[i] = float(v);
        }
    }
    f->pts = pts;
    return f;
}

// Feeds `blocks` blocks of each source and returns the frames the sink hands out.
std::vector<AvFramePtr> Mix(TAudioMixer& m, const AVCodecContext* mic, const AVCodecContext* cap, int blocks,
                            bool micTone, bool capTone) {
    std::vector<AvFramePtr> out;
    // About 20 ms per block, so both sources advance together: 48000 / 100 * 2 is 960 samples. At
    // 22050 Hz the division rounds down and gives 440, or 19.95 ms.
    const int micBlock = mic->time_base.den / 100 * 2;
    const int capBlock = cap->time_base.den / 100 * 2;
    for (int b = 0; b < blocks; ++b) {
        // The push flag runs the block through the graph at once. Without a keep-reference flag
        // the source takes over the frame's data, and the temporary handle frees only the emptied
        // frame.
        EXPECT_GE(av_buffersrc_add_frame_flags(m.Source1, Block(mic, micBlock, b * micBlock, micTone).get(),
                                               AV_BUFFERSRC_FLAG_PUSH),
                  0);
        EXPECT_GE(av_buffersrc_add_frame_flags(m.Source2, Block(cap, capBlock, b * capBlock, capTone).get(),
                                               AV_BUFFERSRC_FLAG_PUSH),
                  0);
        // Drains the sink after each pair of blocks. NO_REQUEST hands out only what is already
        // waiting there; an empty sink gives a negative code, which ends the loop.
        for (;;) {
            AvFramePtr f = MakeAvFrame();
            if (av_buffersink_get_frame_flags(m.Sink, f.get(), AV_BUFFERSINK_FLAG_NO_REQUEST) < 0) break;
            out.push_back(std::move(f));
        }
    }
    return out;
}

// The loudest absolute sample from frame `from` on, read from the first plane only, which is
// enough for mono output. With no frames left the result is 0, so callers check the frame count
// first.
float Peak(const std::vector<AvFramePtr>& frames, size_t from) {
    float peak = 0;
    for (size_t i = from; i < frames.size(); ++i)
        for (int s = 0; s < frames[i]->nb_samples; ++s)
            peak = std::max(peak, std::fabs(reinterpret_cast<const float*>(frames[i]->data[0])[s]));
    return peak;
}

} // namespace

TEST(AudioMixer, VolumeTexts) {
    const std::pair<float, const char*> cases[] = {
        {100, "volume=1.00"}, {0, "volume=0.00"}, {150, "volume=1.50"}, {33, "volume=0.33"}};
    for (const auto& [percent, text] : cases)
        EXPECT_EQ(VolumeFilterText(percent), text);
    // Under a locale that writes decimal commas, where this machine has one.
    for (const char* comma : {"de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8", "de_DE", "fr_FR"}) {
        // A locale that is not installed gives null and is passed over; one that writes commas is
        // enough for the check.
        if (!std::setlocale(LC_NUMERIC, comma)) continue;
        for (const auto& [percent, text] : cases)
            EXPECT_EQ(VolumeFilterText(percent), text) << comma;
        // The locale belongs to the whole process, so it is put back before later tests format or
        // parse numbers.
        std::setlocale(LC_NUMERIC, "C");
        break;
    }
}

TEST(AudioMixer, FramesOfTheEncodersFormatFromSourcesOfOthers) {
    const AvCodecContextPtr encoder = AacEncoder();
    const AvCodecContextPtr mic = Described(AV_SAMPLE_FMT_S16, 48000, 2);
    const AvCodecContextPtr cap = Described(AV_SAMPLE_FMT_FLTP, 22050, 1);
    TAudioMixer m;
    // The sources differ from the encoder and from each other in format or rate, and the
    // microphone in channels too, so the graph has to convert both before mixing.
    BuildAudioMixer(&m, mic.get(), 100, cap.get(), 50, encoder.get());
    EXPECT_EQ(m.Volume1, 100);
    EXPECT_EQ(m.Volume2, 50);
    ASSERT_TRUE(m.Graph && m.Sink && m.Source1 && m.Source2 && m.VolumeFilter1 && m.VolumeFilter2);
    const auto frames = Mix(m, mic.get(), cap.get(), 50, true, false);
    // 50 blocks are about one second, or 44100 / 1024 = 43 frames. Asking for 20 leaves room for
    // samples still held inside the graph.
    ASSERT_GE(frames.size(), 20u);
    for (const AvFramePtr& f : frames) {
        EXPECT_EQ(f->nb_samples, 1024);
        EXPECT_EQ(f->format, encoder->sample_fmt);
        EXPECT_EQ(f->sample_rate, 44100);
        EXPECT_EQ(f->ch_layout.nb_channels, 1);
    }
    // The other source is silent, so a peak can only come from the microphone. The limit is a
    // tenth of the tone's amplitude of 0.5, which leaves room for scaling in the mix.
    EXPECT_GT(Peak(frames, 2), 0.05f) << "the microphone's tone is in the mix";
}

TEST(AudioMixer, AMicrophoneAtZeroIsSilent) {
    const AvCodecContextPtr encoder = AacEncoder();
    const AvCodecContextPtr mic = Described(AV_SAMPLE_FMT_FLTP, 44100, 1);
    const AvCodecContextPtr cap = Described(AV_SAMPLE_FMT_S16, 44100, 2);
    TAudioMixer m;
    BuildAudioMixer(&m, mic.get(), 0, cap.get(), 100, encoder.get());
    const auto frames = Mix(m, mic.get(), cap.get(), 40, true, false);
    ASSERT_GE(frames.size(), 10u);
    // Exact zero from the very first frame: the tone is multiplied by 0 and the other source holds
    // only zeros.
    EXPECT_EQ(Peak(frames, 0), 0.0f);
}

TEST(AudioMixer, AnUnsetLayoutGetsTheDefaultAndKeepsIt) {
    const AvCodecContextPtr encoder = AacEncoder();
    const AvCodecContextPtr mic = Described(AV_SAMPLE_FMT_S16, 44100, 2, false);
    const AvCodecContextPtr cap = Described(AV_SAMPLE_FMT_S16, 44100, 1, false);
    // The contexts outlive the mixer of each round, so the second build starts from the layouts
    // the first one wrote into them.
    for (int build = 0; build < 2; ++build) {
        TAudioMixer m;
        BuildAudioMixer(&m, mic.get(), 100, cap.get(), 100, encoder.get());
        EXPECT_EQ(mic->ch_layout.order, AV_CHANNEL_ORDER_NATIVE);
        EXPECT_EQ(mic->ch_layout.u.mask, uint64_t(AV_CH_LAYOUT_STEREO));
        EXPECT_EQ(cap->ch_layout.u.mask, uint64_t(AV_CH_LAYOUT_MONO));
    }
}

TEST(AudioMixer, AFailingStepThrowsItsTextAndFillsNothing) {
    const AvCodecContextPtr good = Described(AV_SAMPLE_FMT_S16, 44100, 1);
    const AvCodecContextPtr noFormat = Described(AV_SAMPLE_FMT_NONE, 44100, 1);
    const AvCodecContextPtr encoder = AacEncoder();
    AvCodecContextPtr encoderNoFormat = Described(AV_SAMPLE_FMT_NONE, 44100, 1);
    AvCodecContextPtr encoderNoRate = Described(AV_SAMPLE_FMT_FLTP, 44100, 1);
    // Cleared only after Described has made the time base 1/44100 from it, so that the rate is the
    // one wrong value in this context.
    encoderNoRate->sample_rate = 0;
    struct Case {
        const AVCodecContext* mic;
        const AVCodecContext* cap;
        const AVCodecContext* encoder;
        const char* text;
    };
    // Each row spoils one description and leaves the others good, so the text thrown names the
    // step that met it.
    const Case cases[] = {
        {noFormat.get(), good.get(), encoder.get(), "Cannot create audio buffer source1\n"},
        {good.get(), noFormat.get(), encoder.get(), "Cannot create audio buffer source2\n"},
        {good.get(), good.get(), encoderNoFormat.get(), "Cannot set output sample format\n"},
        {good.get(), good.get(), encoderNoRate.get(), "Cannot set output sample rate\n"},
    };
    for (const Case& c : cases) {
        TAudioMixer m;
        try {
            BuildAudioMixer(&m, const_cast<AVCodecContext*>(c.mic), 100, const_cast<AVCodecContext*>(c.cap),
                            100, c.encoder);
            ADD_FAILURE() << "no exception for " << c.text;
        } catch (const TMediaException& e) {
            EXPECT_EQ(e.Message().toStdString(), c.text);
        }
        // The record is looked at after the throw: its pointers must still be null, with none left
        // pointing into a graph that was given up.
        EXPECT_EQ(m.Graph, nullptr);
        EXPECT_EQ(m.Sink, nullptr);
        EXPECT_EQ(m.Source1, nullptr);
    }
}
