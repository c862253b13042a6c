/*
 * Holds a window of 32 consecutive sequence numbers that begins at FFirstSeq, each number living
 * in slot seq % 32. AudioBufferQueue fills slots in any order and moves FLastSeq up,
 * AudioBufferDequeue empties the head and moves FFirstSeq up, and AudioBufferHandleResends asks
 * for what is missing at the head. Nothing here locks, so calls on one buffer must not overlap.
 */
#include "AudioBuffer.h"

#include "MirrorCrypto.h"

#include <cstring>

namespace {

// An ALAC configuration past these bounds is no stream a sender sends; its slots would not fit.
constexpr uint32_t kMaxFrameLength = 16384;
// With both bounds and 32-bit samples a slot takes 16384 * 8 * 4 = 524288 bytes, and all 32 slots
// 16 MiB.
constexpr int kMaxChannels = 8;

} // namespace

std::unique_ptr<AudioBuffer> AudioBufferCreate(const char*, const char* fmtp, const uint8_t key[16],
                                               const uint8_t iv[16], int encrypted, AudioCodec codec) {
    if (encrypted != 1 && encrypted != 3) return nullptr;

    auto b = std::make_unique<AudioBuffer>();
    // An ALAC stream whose configuration does not parse would get zero-size slots that every
    // decoded frame writes past: such a stream is refused.
    if (AlacConfigParse(&b->FConfig, fmtp, codec) == -1) return nullptr;
    // Parse results -2 and -3 do get this far with a filled configuration, so the values
    // themselves are checked here.
    const AlacConfig& c = b->FConfig;
    if (c.frameLength == 0 || c.frameLength > kMaxFrameLength || c.channels == 0 ||
        c.channels > kMaxChannels || c.sampleSize == 0 || c.sampleSize > 32 || c.sampleSize % 8 != 0)
        return nullptr;
    // A configuration of 4096 frames, 2 channels and 16 bits gives 16384 bytes per slot.
    const int capacity = AlacConfigPcmBytes(c);
    if (codec == AudioCodec::Alac)
        b->FAlac = AlacDecoderCreate(c);
    else
        b->FAacEld = AacEldDecoderCreate();
    if (!b->FAlac && !b->FAacEld) return nullptr;
    b->FPcmBlockSize = static_cast<size_t>(capacity) * kAudioBufferSlots;
    b->FPcmBlock = std::make_unique<uint8_t[]>(b->FPcmBlockSize);
    b->FPayload = std::make_unique<uint8_t[]>(kAudioPacketMax);
    for (int i = 0; i < kAudioBufferSlots; ++i) {
        b->FSlots[i].pcmCapacity = capacity;
        b->FSlots[i].pcm = b->FPcmBlock.get() + static_cast<size_t>(i) * capacity;
    }
    std::memcpy(b->FKey, key, 16);
    std::memcpy(b->FIv, iv, 16);
    b->FEncrypted = encrypted;
    b->FCodec = codec;
    b->FEmpty = 1;
    return b;
}

int AudioBufferQueue(AudioBuffer* b, const uint8_t* packet, int length, int useSeqNum) {
    if (length < kAudioPacketMin || length > kAudioPacketMax) return -1;
    // Without sequence numbers the packet is placed at the head of the window.
    const uint16_t seq = useSeqNum ? static_cast<uint16_t>(packet[2] << 8 | packet[3]) : b->FFirstSeq;
    // A number before the head was already played or given up. While the buffer is empty the head
    // means nothing yet, so the check is skipped.
    if (!b->FEmpty && SeqDiff(seq, b->FFirstSeq) < 0) return 0;
    // A packet beyond the window restarts it there and discards what was waiting: with the head at
    // 100, packet 131 still fits and 132 flushes.
    if (SeqDiff(seq, static_cast<uint16_t>(b->FFirstSeq + kAudioBufferSlots)) >= 0) AudioBufferFlush(b, seq);
    AudioSlot& slot = b->FSlots[seq % kAudioBufferSlots];
    if (slot.filled && slot.seq == seq) return 0;
    slot.flags = packet[0];
    slot.type = packet[1];
    slot.seq = seq;
    // The top byte is cast first because shifting it as a signed int could overflow.
    slot.timestamp = static_cast<uint32_t>(packet[4]) << 24 | packet[5] << 16 | packet[6] << 8 | packet[7];
    slot.ssrc = static_cast<uint32_t>(packet[8]) << 24 | packet[9] << 16 | packet[10] << 8 | packet[11];
    slot.filled = 1;
    slot.resendRequested = 0;

    const int payloadLength = length - 12;
    // Only whole 16-byte blocks are encrypted, and the tail is sent plain: of a 100-byte payload
    // 96 bytes are decrypted and 4 copied.
    const int encrypted = payloadLength / 16 * 16;
    uint8_t* payload = b->FPayload.get();
    if (encrypted > 0 &&
        !AesCbc128Decrypt(b->FKey, b->FIv, packet + 12, payload, static_cast<size_t>(encrypted)))
        std::memset(payload, 0, static_cast<size_t>(encrypted));
    std::memcpy(payload + encrypted, packet + 12 + encrypted, static_cast<size_t>(payloadLength - encrypted));

    int pcmLength = slot.pcmCapacity;
    if (b->FAlac)
        AlacDecodeFrame(b->FAlac.get(), payload, payloadLength, slot.pcm, &pcmLength);
    else
        AacEldDecode(b->FAacEld.get(), payload, payloadLength, slot.pcm, &pcmLength);
    slot.pcmLength = pcmLength;

    if (b->FEmpty) {
        b->FFirstSeq = b->FLastSeq = seq;
        b->FEmpty = 0;
    }
    if (SeqDiff(seq, b->FLastSeq) > 0) b->FLastSeq = seq;
    return 1;
}

const uint8_t* AudioBufferDequeue(AudioBuffer* b, int* length, int noResend) {
    // The count includes both ends and survives the wrap: head 65534 and last 1 give 4. A drained
    // buffer, with the head one past the last, gives 0.
    const int count = static_cast<int16_t>(static_cast<uint16_t>(SeqDiff(b->FLastSeq, b->FFirstSeq) + 1));
    if (b->FEmpty || count <= 0) return nullptr;
    AudioSlot& slot = b->FSlots[b->FFirstSeq % kAudioBufferSlots];
    // A missing head is waited for until the window is full or the caller gives up on resends;
    // after that, silence takes its place.
    if (!slot.filled && !noResend && count < kAudioBufferSlots) return nullptr;
    ++b->FFirstSeq;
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

// Reports just the unbroken gap at the head. With head 10, last 14 and 12 present, it asks for 2
// packets from 10. The marks keep a packet from being asked for at each call.
void AudioBufferHandleResends(AudioBuffer* b, const AudioResendCallback& callback) {
    if (b->FEmpty || SeqDiff(b->FFirstSeq, b->FLastSeq) >= 0) return;
    uint16_t marked = 0;
    for (uint16_t seq = b->FFirstSeq; SeqDiff(seq, b->FLastSeq) < 0; ++seq) {
        AudioSlot& slot = b->FSlots[seq % kAudioBufferSlots];
        if (slot.filled || slot.resendRequested) break;
        slot.resendRequested = 1;
        ++marked;
    }
    if (marked > 0) callback(b->FFirstSeq, marked);
}

void AudioBufferFlush(AudioBuffer* b, int nextSeq) {
    for (AudioSlot& slot : b->FSlots) {
        slot.filled = 0;
        slot.resendRequested = 0;
        slot.pcmLength = 0;
    }
    if (nextSeq < 0 || nextSeq > 65535) {
        b->FEmpty = 1;
    } else {
        b->FFirstSeq = static_cast<uint16_t>(nextSeq);
        // The last number sits one before the head, so the count is 0 until a packet arrives.
        b->FLastSeq = static_cast<uint16_t>(nextSeq - 1);
    }
}
