// Time per ALAC packet through the jitter buffer (decrypt, decode, take out) and through
// FFmpeg's decoder alone, on packets from FFmpeg's encoder; one packet is 352 samples, 7.98 ms
// of sound.
#include "AlacTestSource.h"
#include "AudioBuffer.h"
#include "AvHandles.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const uint8_t kKey[16] = {};
const uint8_t kIv[16] = {7};

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

// Both timed loops cycle through the same encoded packets, and each clock starts only after its
// decoder is set up, so the ratio compares the work per packet alone.
int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 4000;
    const AlacTestSource source = EncodeAlacSine(16, 352, 200);
    if (!source.error.empty()) {
        std::fprintf(stderr, "%s\n", source.error.c_str());
        return 1;
    }
    // RTP packets as a sender sends them: header, then the payload under CBC.
    std::vector<std::vector<uint8_t>> packets;
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    for (size_t i = 0; i < source.packets.size(); ++i) {
        const auto& payload = source.packets[i];
        std::vector<uint8_t> p(12 + payload.size());
        p[0] = 0x80;
        p[1] = 0x60;
        std::memcpy(p.data() + 12, payload.data(), payload.size());
        // Only whole 16-byte blocks are encrypted; the tail stays clear as copied above. A payload
        // of 100 bytes has 96 encrypted and 4 left as they are.
        const int whole = static_cast<int>(payload.size() / 16 * 16);
        int n = 0;
        // Starting again from the same IV for every packet keeps each one decryptable without the
        // packet before it.
        EVP_EncryptInit_ex(c, EVP_aes_128_cbc(), nullptr, kKey, kIv);
        EVP_CIPHER_CTX_set_padding(c, 0);
        EVP_EncryptUpdate(c, p.data() + 12, &n, payload.data(), whole);
        packets.push_back(std::move(p));
    }
    EVP_CIPHER_CTX_free(c);

    auto buffer = AudioBufferCreate("96 AppleLossless", "96 352 0 16 40 10 14 2 255 0 0 44100", kKey, kIv, 1,
                                    AudioCodec::Alac);
    const auto t0 = std::chrono::steady_clock::now();
    size_t bytes = 0;
    for (int i = 0; i < count; ++i) {
        auto& p = packets[static_cast<size_t>(i) % packets.size()];
        // The sequence number goes in high byte first, so packet 300 gets 1 and 44, and it wraps
        // to 0 after 65535. The header lies outside the encrypted part, so a packet can be
        // renumbered and queued again without encrypting it anew.
        p[2] = static_cast<uint8_t>(i >> 8);
        p[3] = static_cast<uint8_t>(i);
        AudioBufferQueue(buffer.get(), p.data(), static_cast<int>(p.size()), 1);
        int length = 0;
        // Taking out all that is ready after each packet puts the output side into the measured
        // time too.
        while (AudioBufferDequeue(buffer.get(), &length, 1))
            bytes += static_cast<size_t>(length);
    }
    const double ours = Seconds(t0) / count;

    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ALAC);
    AvCodecContextPtr ctx(avcodec_alloc_context3(codec));
    // The codec context frees this block itself, so it must come from FFmpeg's allocator. It has
    // to be filled before avcodec_open2, where the decoder reads its stream parameters from it.
    ctx->extradata =
        static_cast<uint8_t*>(av_mallocz(source.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(ctx->extradata, source.extradata.data(), source.extradata.size());
    ctx->extradata_size = static_cast<int>(source.extradata.size());
    av_channel_layout_default(&ctx->ch_layout, 2);
    ctx->sample_rate = 44100;
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return 1;
    AvPacketPtr packet = MakeAvPacket();
    AvFramePtr frame = MakeAvFrame();
    const auto t1 = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        const auto& payload = source.packets[static_cast<size_t>(i) % source.packets.size()];
        // The reference decodes the unencrypted payload, but allocating and copying the packet
        // count towards its time.
        av_new_packet(packet.get(), static_cast<int>(payload.size()));
        std::memcpy(packet->data, payload.data(), payload.size());
        avcodec_send_packet(ctx.get(), packet.get());
        av_packet_unref(packet.get());
        while (avcodec_receive_frame(ctx.get(), frame.get()) == 0)
            av_frame_unref(frame.get());
    }
    const double reference = Seconds(t1) / count;
    std::printf("packets %d, PCM %zu bytes\n", count, bytes);
    // 0.00798 s is 352 samples at 44100 Hz; at 20 us per packet this prints 399x.
    std::printf("jitter buffer: %.2f us per packet (%.0fx real time)\n", ours * 1e6, 0.00798 / ours);
    std::printf("FFmpeg decode alone: %.2f us per packet\n", reference * 1e6);
    std::printf("ratio to FFmpeg alone: %.2f\n", ours / reference);
    std::printf("slot memory: %zu bytes\n", buffer->FPcmBlockSize);
    return 0;
}
