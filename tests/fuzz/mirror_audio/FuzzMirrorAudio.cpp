// One audio stream's jitter buffer fed RTP packets as the data and control ports and the TCP
// stream hand them on, after a stream set-up with a known key: byte 0 picks the codec, whether
// sequence numbers count and whether the ALAC stream's format parameters follow (a text up to
// a line feed, as the set-up hands them on; else a sender's usual ones); the rest is a run of
// packets, each behind a two-byte length.
// The input holds each payload in the clear and the target encrypts it as a sender does (the
// whole 16-byte blocks in CBC under the stream's key, a fresh chain per packet), so the
// mutations reach the decoders and not only the decryption. Every packet is stored, decoded
// and taken out again.
#include "AudioBuffer.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                              0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
constexpr uint8_t kIv[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                             0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
constexpr size_t kRtpHeader = 12;
constexpr size_t kMaxFmtp = 256;
constexpr char kAlacFmtp[] = "96 352 0 16 40 10 14 2 255 0 0 44100";

// The packet as a sender puts it on the wire: header, encrypted blocks, clear tail.
std::vector<uint8_t> Encrypted(const uint8_t* packet, size_t length) {
    std::vector<uint8_t> wire(packet, packet + length);
    if (length <= kRtpHeader) return wire;
    const size_t blocks = (length - kRtpHeader) / 16 * 16;
    if (blocks == 0) return wire;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int out = 0;
    if (ctx && EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, kKey, kIv) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx, 0) == 1)
        EVP_EncryptUpdate(ctx, wire.data() + kRtpHeader, &out, packet + kRtpHeader, static_cast<int>(blocks));
    EVP_CIPHER_CTX_free(ctx);
    return wire;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool alac = data[0] & 1;
    const int useSeqNum = data[0] & 2 ? 1 : 0;
    const bool ownFmtp = data[0] & 4;
    ++data;
    --size;
    std::string fmtp = kAlacFmtp;
    if (ownFmtp) {
        const auto* end = static_cast<const uint8_t*>(std::memchr(data, '\n', std::min(size, kMaxFmtp)));
        if (!end) return 0;
        fmtp.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(end - data));
        size -= static_cast<size_t>(end - data) + 1;
        data = end + 1;
    }
    // The set-up a sender's SETUP makes for either codec.
    auto buffer = alac
                      ? AudioBufferCreate("96 AppleLossless", fmtp.c_str(), kKey, kIv, 1, AudioCodec::Alac)
                      : AudioBufferCreate("96 mpeg4-generic/44100/2", "96 mode=AAC-eld; constantDuration=480",
                                          kKey, kIv, 1, AudioCodec::AacEld);
    if (!buffer) return 0;
    while (size >= 2) {
        const size_t length = std::min<size_t>(static_cast<size_t>(data[0] << 8 | data[1]), size - 2);
        const std::vector<uint8_t> wire = Encrypted(data + 2, length);
        AudioBufferQueue(buffer.get(), wire.data(), static_cast<int>(wire.size()), useSeqNum);
        int pcmLength = 0;
        while (AudioBufferDequeue(buffer.get(), &pcmLength, 1)) {
        }
        AudioBufferHandleResends(buffer.get(), [](uint16_t, uint16_t) {});
        data += 2 + length;
        size -= 2 + length;
    }
    return 0;
}
