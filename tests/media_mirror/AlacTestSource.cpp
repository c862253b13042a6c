/*
 * Makes a stereo tone, 440 Hz on the first channel and 660 Hz on the second, and encodes it frame
 * by frame while storing the same samples as plain PCM, so packet f decodes to the f-th stretch of
 * PCM. The sample clock runs on from frame to frame although each frame gets a new encoder, so the
 * tone has no jumps. A failure sets the error text and leaves what was gathered so far, so the
 * text must be checked before the data is used.
 */
#include "AlacTestSource.h"

#include "AvHandles.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <cmath>

namespace {

AvCodecContextPtr OpenEncoder(const AVCodec* codec, int bits) {
    AvCodecContextPtr c(avcodec_alloc_context3(codec));
    if (!c) return nullptr;
    c->sample_rate = 44100;
    av_channel_layout_default(&c->ch_layout, 2);
    c->sample_fmt = bits == 16 ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S32P;
    c->bits_per_raw_sample = bits;
    if (avcodec_open2(c.get(), codec, nullptr) < 0) return nullptr;
    return c;
}

} // namespace

// FFmpeg's encoder fixes its frames at 4096 samples and lets only a stream's last frame be
// shorter: each short frame is therefore the last frame of an encoder of its own, and carries
// its sample count in its header as the format allows.
AlacTestSource EncodeAlacSine(int bits, int frameSize, int frames) {
    AlacTestSource out;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_ALAC);
    if (!codec) {
        out.error = "no ALAC encoder";
        return out;
    }
    AvFramePtr frame = MakeAvFrame();
    AvPacketPtr packet = MakeAvPacket();
    const int bytes = bits / 8;
    int64_t t = 0;
    for (int f = 0; f < frames; ++f) {
        AvCodecContextPtr c = OpenEncoder(codec, bits);
        if (!c) {
            out.error = "encoder refused";
            return out;
        }
        // Each encoder is opened with the same settings, so the first one's configuration serves
        // for all packets.
        if (out.extradata.empty()) out.extradata.assign(c->extradata, c->extradata + c->extradata_size);
        frame->nb_samples = frameSize;
        frame->format = c->sample_fmt;
        av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
        frame->sample_rate = 44100;
        frame->pts = 0;
        if (av_frame_get_buffer(frame.get(), 0) < 0) {
            out.error = "no frame";
            return out;
        }
        for (int i = 0; i < frameSize; ++i, ++t) {
            for (int ch = 0; ch < 2; ++ch) {
                const double s =
                    0.6 * std::sin(2 * M_PI * (ch ? 660.0 : 440.0) * static_cast<double>(t) / 44100);
                // At 16 bits the peak is 0.6 * 32767, rounded to 19660. At 24 bits it is 5033164,
                // and multiplying by 256 moves it to the top of the 32-bit sample without
                // overflow.
                const int32_t v = static_cast<int32_t>(std::lround(s * ((1 << (bits - 1)) - 1)));
                if (bits == 16)
                    reinterpret_cast<int16_t*>(frame->extended_data[ch])[i] = static_cast<int16_t>(v);
                else
                    reinterpret_cast<int32_t*>(frame->extended_data[ch])[i] = v * 256;
                // Low byte first: -2 at 16 bits is stored as FE FF.
                for (int b = 0; b < bytes; ++b)
                    out.pcm.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * b)));
            }
        }
        // The null frame starts draining, so the loop below reads until the encoder reports its
        // end.
        if (avcodec_send_frame(c.get(), frame.get()) < 0 || avcodec_send_frame(c.get(), nullptr) < 0) {
            out.error = "encoder refused the frame";
            return out;
        }
        av_frame_unref(frame.get());
        while (avcodec_receive_packet(c.get(), packet.get()) == 0) {
            out.packets.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet.get());
        }
    }
    if (static_cast<int>(out.packets.size()) != frames)
        out.error = "encoder gave " + std::to_string(out.packets.size()) + " packets";
    return out;
}
