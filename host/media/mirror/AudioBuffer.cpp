#include "AudioBuffer.h"

#include "MirrorCrypto.h"

#include <cstring>

namespace {

// An ALAC configuration past these bounds is no stream a sender sends; its slots would not fit.
constexpr uint32_t kMaxFrameLength = 16384;
constexpr int kMaxChannels = 8;

} // namespace

std::unique_ptr<AudioBuffer> AudioBufferCreate(const char*, const char* fmtp, const uint8_t key[16],
                                               const uint8_t iv[16], int encrypted, int codec) {
    if (encrypted != 1 && encrypted != 3) return nullptr;
    if (codec != AUDIO_CODEC_ALAC && codec != AUDIO_CODEC_AAC_ELD) return nullptr;
    auto b = std::make_unique<AudioBuffer>();
    // An ALAC stream whose configuration does not parse would get zero-size slots that every
    // decoded frame writes past: such a stream is refused.
    if (AlacConfigParse(&b->config, fmtp, codec) == -1) return nullptr;
    const AlacConfig& c = b->config;
    if (c.frameLength == 0 || c.frameLength > kMaxFrameLength || c.channels == 0 ||
        c.channels > kMaxChannels || c.sampleSize == 0 || c.sampleSize > 32 || c.sampleSize % 8 != 0)
        return nullptr;
    const int capacity = AlacConfigPcmBytes(c);
    if (codec == AUDIO_CODEC_ALAC)
        b->alac = AlacDecoderCreate(c);
    else
        b->aacEld = AacEldDecoderCreate();
    if (!b->alac && !b->aacEld) return nullptr;
    b->pcmBlockSize = static_cast<size_t>(capacity) * AUDIO_BUFFER_SLOTS;
    b->pcmBlock = std::make_unique<uint8_t[]>(b->pcmBlockSize);
    b->payload = std::make_unique<uint8_t[]>(AUDIO_PACKET_MAX);
    for (int i = 0; i < AUDIO_BUFFER_SLOTS; ++i) {
        b->slots[i].pcmCapacity = capacity;
        b->slots[i].pcm = b->pcmBlock.get() + static_cast<size_t>(i) * capacity;
    }
    std::memcpy(b->key, key, 16);
    std::memcpy(b->iv, iv, 16);
    b->encrypted = encrypted;
    b->codec = codec;
    b->empty = 1;
    return b;
}

int AudioBufferQueue(AudioBuffer* b, const uint8_t* packet, int length, int useSeqNum) {
    if (length < AUDIO_PACKET_MIN || length > AUDIO_PACKET_MAX) return -1;
    const uint16_t seq = useSeqNum ? static_cast<uint16_t>(packet[2] << 8 | packet[3]) : b->firstSeq;
    if (!b->empty && SeqDiff(seq, b->firstSeq) < 0) return 0;
    if (SeqDiff(seq, static_cast<uint16_t>(b->firstSeq + AUDIO_BUFFER_SLOTS)) >= 0) AudioBufferFlush(b, seq);
    AudioSlot& slot = b->slots[seq % AUDIO_BUFFER_SLOTS];
    if (slot.filled && slot.seq == seq) return 0;
    slot.flags = packet[0];
    slot.type = packet[1];
    slot.seq = seq;
    slot.timestamp = static_cast<uint32_t>(packet[4]) << 24 | packet[5] << 16 | packet[6] << 8 | packet[7];
    slot.ssrc = static_cast<uint32_t>(packet[8]) << 24 | packet[9] << 16 | packet[10] << 8 | packet[11];
    slot.filled = 1;
    slot.resendRequested = 0;

    const int payloadLength = length - 12;
    const int encrypted = payloadLength / 16 * 16;
    uint8_t* payload = b->payload.get();
    if (encrypted > 0 &&
        !AesCbc128Decrypt(b->key, b->iv, packet + 12, payload, static_cast<size_t>(encrypted)))
        std::memset(payload, 0, static_cast<size_t>(encrypted));
    std::memcpy(payload + encrypted, packet + 12 + encrypted, static_cast<size_t>(payloadLength - encrypted));

    int pcmLength = slot.pcmCapacity;
    if (b->alac)
        AlacDecodeFrame(b->alac.get(), payload, payloadLength, slot.pcm, &pcmLength);
    else
        AacEldDecode(b->aacEld.get(), payload, payloadLength, slot.pcm, &pcmLength);
    slot.pcmLength = pcmLength;

    if (b->empty) {
        b->firstSeq = b->lastSeq = seq;
        b->empty = 0;
    }
    if (SeqDiff(seq, b->lastSeq) > 0) b->lastSeq = seq;
    return 1;
}

const uint8_t* AudioBufferDequeue(AudioBuffer* b, int* length, int noResend) {
    const int count = static_cast<int16_t>(static_cast<uint16_t>(SeqDiff(b->lastSeq, b->firstSeq) + 1));
    if (b->empty || count <= 0) return nullptr;
    AudioSlot& slot = b->slots[b->firstSeq % AUDIO_BUFFER_SLOTS];
    if (!slot.filled && !noResend && count < AUDIO_BUFFER_SLOTS) return nullptr;
    ++b->firstSeq;
    if (!slot.filled) {
        std::memset(slot.pcm, 0, static_cast<size_t>(slot.pcmCapacity));
        *length = slot.pcmCapacity;
        return slot.pcm;
    }
    slot.filled = 0;
    slot.resendRequested = 0;
    *length = slot.pcmLength;
    slot.pcmLength = 0;
    return slot.pcm;
}

void AudioBufferHandleResends(AudioBuffer* b, const AudioResendCallback& callback) {
    if (b->empty || SeqDiff(b->firstSeq, b->lastSeq) >= 0) return;
    uint16_t marked = 0;
    for (uint16_t seq = b->firstSeq; SeqDiff(seq, b->lastSeq) < 0; ++seq) {
        AudioSlot& slot = b->slots[seq % AUDIO_BUFFER_SLOTS];
        if (slot.filled || slot.resendRequested) break;
        slot.resendRequested = 1;
        ++marked;
    }
    if (marked > 0) callback(b->firstSeq, marked);
}

void AudioBufferFlush(AudioBuffer* b, int nextSeq) {
    for (AudioSlot& slot : b->slots) {
        slot.filled = 0;
        slot.resendRequested = 0;
        slot.pcmLength = 0;
    }
    if (nextSeq < 0 || nextSeq > 65535) {
        b->empty = 1;
    } else {
        b->firstSeq = static_cast<uint16_t>(nextSeq);
        b->lastSeq = static_cast<uint16_t>(nextSeq - 1);
    }
}
