/*
 * Decodes single ALAC or AAC-ELD packets to interleaved PCM through FFmpeg. Each create function
 * opens a codec context with a hand-built stream configuration and makes a packet, a frame and a
 * scratch buffer that every later decode reuses, so one decoder serves one call at a time. Both
 * decode functions go through DecodeOne and then lay the samples out themselves (ALAC) or through
 * the resampler (AAC-ELD). The caller's length argument carries the room in and the bytes written
 * out.
 */
#include "AudioDecoders.h"

#include "AvHandles.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The scratch buffers are sized from this, so DecodeOne must refuse anything longer.
constexpr int kMaxPacket = 32768;

struct SwrContextDeleter {
    // swr_free wants the address of a pointer and clears it; here that is just the local copy.
    void operator()(SwrContext* s) const { swr_free(&s); }
};
using SwrContextPtr = std::unique_ptr<SwrContext, SwrContextDeleter>;

// Writes the most significant byte first, the order the ALAC configuration uses, whatever the
// machine's own order is.
void Put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Extradata is owned by the context once set: av_malloc'd with the padding FFmpeg reads past.
bool SetExtradata(AVCodecContext* c, const uint8_t* bytes, int length) {
    c->extradata =
        static_cast<uint8_t*>(av_mallocz(static_cast<size_t>(length) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!c->extradata) return false;
    std::memcpy(c->extradata, bytes, static_cast<size_t>(length));
    c->extradata_size = length;
    return true;
}

// One packet in, at most one frame out: both codecs here decode without delay.
const AVFrame* DecodeOne(AVCodecContext* c, AVPacket* packet, AVFrame* frame, std::vector<uint8_t>& scratch,
                         const uint8_t* input, int length) {
    if (!input || length <= 0 || length > kMaxPacket) return nullptr;
    // The input is copied because FFmpeg may read past the end of a packet, and the caller's
    // buffer promises no room there. The padding is cleared each time, since a longer earlier
    // packet may have left bytes in it.
    std::memcpy(scratch.data(), input, static_cast<size_t>(length));
    std::memset(scratch.data() + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    packet->data = scratch.data();
    packet->size = length;
    const int sent = avcodec_send_packet(c, packet);
    // The packet only borrowed the scratch bytes, so it must not keep pointing at them after the
    // call.
    packet->data = nullptr;
    packet->size = 0;
    if (sent < 0) return nullptr;
    // A decoder that wants more input ends here as well and counts as no frame. A returned frame
    // belongs to the decoder and holds until the next decode.
    if (avcodec_receive_frame(c, frame) < 0) return nullptr;
    return frame;
}

} // namespace

// Keeps the configuration because the output layout follows it and not what FFmpeg reports.
struct AlacDecoder {
    AlacConfig FConfig;
    AvCodecContextPtr FContext;
    AvPacketPtr FPacket;
    AvFramePtr FFrame;
    std::vector<uint8_t> FScratch;
};

// Needs no configuration: its format is fixed at 44100 Hz stereo. The resampler turns the codec's
// sample format into 16-bit interleaved samples.
struct AacEldDecoder {
    AvCodecContextPtr FContext;
    SwrContextPtr FResampler;
    AvPacketPtr FPacket;
    AvFramePtr FFrame;
    std::vector<uint8_t> FScratch;
};

// The deleters are defined here because the decoder types are complete only in this file; the
// members free the FFmpeg objects.
void AlacDecoderDeleter::operator()(AlacDecoder* d) const {
    delete d;
}
void AacEldDecoderDeleter::operator()(AacEldDecoder* d) const {
    delete d;
}

int AlacConfigParse(AlacConfig* config, const char* fmtp, AudioCodec codec) {
    // Other codecs do not read `fmtp` at all. The fixed values give 16-bit stereo with 4096
    // frames, which sizes the slots well above one AAC-ELD frame.
    if (codec != AudioCodec::Alac) {
        *config = AlacConfig{4096, 0, 16, 40, 10, 14, 2, 255, 0, 0, 44100};
        return 0;
    }
    long fields[12] = {};
    const char* at = fmtp ? fmtp : "";
    // All twelve numbers must be present, though the first is not stored. "96 352 0 16 40 10 14 2
    // 255 0 0 44100" gives 352 frames, 16 bits, 2 channels and 44100 Hz.
    for (long& field : fields) {
        while (*at == ' ')
            ++at;
        char* end = nullptr;
        field = std::strtol(at, &end, 10);
        if (end == at) return -1;
        at = end;
    }
    AlacConfig c;
    c.frameLength = static_cast<uint32_t>(fields[1]);
    c.compatibleVersion = static_cast<uint8_t>(fields[2]);
    c.sampleSize = static_cast<uint8_t>(fields[3]);
    c.riceHistoryMult = static_cast<uint8_t>(fields[4]);
    c.riceInitialHistory = static_cast<uint8_t>(fields[5]);
    c.riceKModifier = static_cast<uint8_t>(fields[6]);
    c.channels = static_cast<uint8_t>(fields[7]);
    c.maxRun = static_cast<uint16_t>(fields[8]);
    c.maxFrameBytes = static_cast<uint32_t>(fields[9]);
    c.avgBitRate = static_cast<uint32_t>(fields[10]);
    c.sampleRate = static_cast<uint32_t>(fields[11]);
    *config = c;
    // The configuration is already written at this point, so a caller may treat -2 and -3 as a
    // remark and go on, as AudioBufferCreate does. After -1 it is unchanged.
    if (c.sampleSize != 16) return -2;
    if (c.channels != 2) return -3;
    return 0;
}

int AlacConfigPcmBytes(const AlacConfig& c) {
    // Computed in 64 bits because the product can pass 32. 352 frames of 16-bit stereo give 1408
    // bytes; a size beyond int gives 0.
    const int64_t bytes = int64_t{c.frameLength} * c.channels * c.sampleSize / 8;
    return bytes > INT32_MAX ? 0 : static_cast<int>(bytes);
}

AlacDecoderPtr AlacDecoderCreate(const AlacConfig& config) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ALAC);
    if (!codec || config.channels == 0) return nullptr;
    AlacDecoderPtr d(new AlacDecoder);
    d->FConfig = config;
    d->FContext.reset(avcodec_alloc_context3(codec));
    d->FPacket = MakeAvPacket();
    d->FFrame = MakeAvFrame();
    if (!d->FContext || !d->FPacket || !d->FFrame) return nullptr;
    // FFmpeg's layout of the stream configuration: size, tag, version, then the 24 bytes the
    // set-up describes.
    uint8_t cookie[36] = {};
    // The 36 bytes are 4 for the size, 4 for the tag, 4 for the version, left at zero, and 24 for
    // the configuration from offset 12.
    Put32(cookie, sizeof cookie);
    std::memcpy(cookie + 4, "alac", 4);
    uint8_t* p = cookie + 12;
    Put32(p, config.frameLength);
    p[4] = config.compatibleVersion;
    p[5] = config.sampleSize;
    p[6] = config.riceHistoryMult;
    p[7] = config.riceInitialHistory;
    p[8] = config.riceKModifier;
    p[9] = config.channels;
    p[10] = static_cast<uint8_t>(config.maxRun >> 8);
    p[11] = static_cast<uint8_t>(config.maxRun);
    Put32(p + 12, config.maxFrameBytes);
    Put32(p + 16, config.avgBitRate);
    Put32(p + 20, config.sampleRate);
    AVCodecContext* c = d->FContext.get();
    // Has to precede avcodec_open2, because the ALAC decoder reads its configuration while it is
    // being opened.
    if (!SetExtradata(c, cookie, sizeof cookie)) return nullptr;
    av_channel_layout_default(&c->ch_layout, config.channels);
    // The cap keeps a huge rate from turning negative in the conversion to int.
    c->sample_rate = static_cast<int>(std::min<uint32_t>(config.sampleRate, 384000));
    c->bits_per_coded_sample = config.sampleSize;
    if (avcodec_open2(c, codec, nullptr) < 0) return nullptr;
    d->FScratch.resize(kMaxPacket + AV_INPUT_BUFFER_PADDING_SIZE);
    return d;
}

void AlacDecodeFrame(AlacDecoder* d, const uint8_t* input, int inputLength, uint8_t* output,
                     int* outputLength) {
    const int room = std::max(*outputLength, 0);
    const int channels = d->FConfig.channels;
    const int sampleBytes = d->FConfig.sampleSize / 8;
    const int frameBytes = channels * sampleBytes;
    const AVFrame* f =
        DecodeOne(d->FContext.get(), d->FPacket.get(), d->FFrame.get(), d->FScratch, input, inputLength);
    const bool layout = d->FConfig.sampleSize == 16 || d->FConfig.sampleSize == 24;
    if (!f || !layout || frameBytes == 0) {
        // Silence rather than what the slot held before.
        std::memset(output, 0, static_cast<size_t>(room));
        *outputLength = room;
        return;
    }
    // Whole frames only, and never more than fit: 1408 bytes of room and 4-byte frames allow 352
    // samples.
    const int samples = std::min(f->nb_samples, room / frameBytes);
    // When the stream decodes to fewer channels than configured, the others keep the zeros written
    // below.
    const int decodedChannels = std::min(f->ch_layout.nb_channels, channels);
    std::memset(output, 0, static_cast<size_t>(samples) * frameBytes);
    for (int ch = 0; ch < decodedChannels; ++ch) {
        if (f->format == AV_SAMPLE_FMT_S16P) {
            const auto* in = reinterpret_cast<const int16_t*>(f->extended_data[ch]);
            for (int i = 0; i < samples; ++i) {
                // FFmpeg delivers each channel in its own plane, and this interleaves them: sample
                // 2 of channel 1 in 16-bit stereo lands at byte (2 * 2 + 1) * 2 = 10. The bytes
                // are written low one first.
                uint8_t* o = output + (static_cast<size_t>(i) * channels + ch) * sampleBytes;
                const uint16_t v = static_cast<uint16_t>(in[i]);
                o[0] = static_cast<uint8_t>(v);
                o[1] = static_cast<uint8_t>(v >> 8);
            }
        } else if (f->format == AV_SAMPLE_FMT_S32P) {
            // FFmpeg puts deeper samples at the top of 32 bits.
            const auto* in = reinterpret_cast<const int32_t*>(f->extended_data[ch]);
            // 24-bit samples move down by 8 bits, and the loop below then writes their three low
            // bytes.
            const int shift = 32 - d->FConfig.sampleSize;
            for (int i = 0; i < samples; ++i) {
                uint8_t* o = output + (static_cast<size_t>(i) * channels + ch) * sampleBytes;
                const uint32_t v = static_cast<uint32_t>(in[i] >> shift);
                for (int b = 0; b < sampleBytes; ++b)
                    o[b] = static_cast<uint8_t>(v >> (8 * b));
            }
        }
    }
    *outputLength = samples * frameBytes;
}

AacEldDecoderPtr AacEldDecoderCreate() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    if (!codec) return nullptr;
    AacEldDecoderPtr d(new AacEldDecoder);
    d->FContext.reset(avcodec_alloc_context3(codec));
    d->FPacket = MakeAvPacket();
    d->FFrame = MakeAvFrame();
    if (!d->FContext || !d->FPacket || !d->FFrame) return nullptr;
    // AudioSpecificConfig: AAC-ELD, 44100 Hz, 2 channels, 480 samples per frame.
    static constexpr uint8_t kConfig[4] = {0xF8, 0xE8, 0x50, 0x00};
    AVCodecContext* c = d->FContext.get();
    if (!SetExtradata(c, kConfig, sizeof kConfig)) return nullptr;
    c->sample_rate = 44100;
    av_channel_layout_default(&c->ch_layout, 2);
    if (avcodec_open2(c, codec, nullptr) < 0) return nullptr;
    // The resampler is made after the codec is opened, since sample_fmt is settled only then. The
    // rate and layout are equal on both sides, so only the format changes and no samples are held
    // back for a later call.
    AVChannelLayout stereo;
    av_channel_layout_default(&stereo, 2);
    SwrContext* swr = nullptr;
    if (swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, 44100, &stereo, c->sample_fmt, 44100, 0,
                            nullptr) < 0)
        return nullptr;
    d->FResampler.reset(swr);
    if (swr_init(swr) < 0) return nullptr;
    d->FScratch.resize(kMaxPacket + AV_INPUT_BUFFER_PADDING_SIZE);
    return d;
}

void AacEldDecode(AacEldDecoder* d, const uint8_t* input, int inputLength, uint8_t* output,
                  int* outputLength) {
    // The length is cleared first, so every early return reports no sound. This differs from
    // AlacDecodeFrame, which fills the room with silence on failure.
    const int room = *outputLength;
    *outputLength = 0;
    const AVFrame* f =
        DecodeOne(d->FContext.get(), d->FPacket.get(), d->FFrame.get(), d->FScratch, input, inputLength);
    // A stereo 16-bit frame takes 4 bytes, so 480 samples need 1920. A frame that does not fit is
    // dropped whole, not cut.
    if (!f || f->ch_layout.nb_channels != 2 || f->nb_samples * 4 > room) return;
    uint8_t* out[1] = {output};
    const int converted = swr_convert(d->FResampler.get(), out, room / 4,
                                      const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    // swr_convert returns samples per channel, or a negative number on failure, which leaves the
    // length at 0.
    if (converted > 0) *outputLength = converted * 4;
}
