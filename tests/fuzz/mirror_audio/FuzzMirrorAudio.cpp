// One audio stream's jitter buffer fed arbitrary RTP packets, as the data and control ports
// and the TCP stream hand them on: byte 0 picks the codec and whether sequence numbers count,
// the rest is a run of packets, each behind a two-byte length. Every packet is stored, decoded
// and taken out again.
#include "AudioBuffer.h"

#include <algorithm>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const uint8_t kKey[16] = {}, kIv[16] = {};
    const bool alac = data[0] & 1;
    const int useSeqNum = data[0] & 2 ? 1 : 0;
    ++data;
    --size;
    auto buffer = alac
                      ? AudioBufferCreate("96 AppleLossless", "96 352 0 16 40 10 14 2 255 0 0 44100", kKey,
                                          kIv, 1, AUDIO_CODEC_ALAC)
                      : AudioBufferCreate("96 mpeg4-generic/44100/2", "96 mode=AAC-eld; constantDuration=480",
                                          kKey, kIv, 1, AUDIO_CODEC_AAC_ELD);
    if (!buffer) return 0;
    while (size >= 2) {
        const size_t length = std::min<size_t>(static_cast<size_t>(data[0] << 8 | data[1]), size - 2);
        AudioBufferQueue(buffer.get(), data + 2, static_cast<int>(length), useSeqNum);
        int pcmLength = 0;
        while (AudioBufferDequeue(buffer.get(), &pcmLength, 1)) {
        }
        AudioBufferHandleResends(buffer.get(), [](uint16_t, uint16_t) {});
        data += 2 + length;
        size -= 2 + length;
    }
    return 0;
}
