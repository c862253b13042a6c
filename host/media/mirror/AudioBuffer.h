// The 32-slot jitter buffer of one audio stream: packets are decrypted (AES-128-CBC, the IV
// restarting for every packet) and decoded as they are stored, and taken out in sequence order,
// with silence standing in for packets that are lost for good.
#pragma once

#include "AudioDecoders.h"

#include <cstdint>
#include <functional>
#include <memory>

struct AudioSlot {
    int filled = 0;
    int resendRequested = 0;
    uint8_t flags = 0;
    uint8_t type = 0;
    uint16_t seq = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    int pcmCapacity = 0;
    int pcmLength = 0;
    uint8_t* pcm = nullptr; // inside the buffer's FPcmBlock
};

inline constexpr int kAudioBufferSlots = 32;
inline constexpr int kAudioPacketMax = 32768;
inline constexpr int kAudioPacketMin = 12;

struct AudioBuffer {
    uint8_t FKey[16] = {};
    uint8_t FIv[16] = {};
    AlacConfig FConfig;
    AlacDecoderPtr FAlac;
    AacEldDecoderPtr FAacEld;
    int FEncrypted = 0;
    AudioCodec FCodec = AudioCodec::Alac;
    int FEmpty = 1;
    uint16_t FFirstSeq = 0;
    uint16_t FLastSeq = 0;
    AudioSlot FSlots[kAudioBufferSlots];
    size_t FPcmBlockSize = 0;
    std::unique_ptr<uint8_t[]> FPcmBlock;
    std::unique_ptr<uint8_t[]> FPayload; // one packet's decrypted payload, reused
};

// a - b as a signed 16-bit number: sequence numbers compare across the wrap at 65536.
inline int SeqDiff(uint16_t a, uint16_t b) {
    return static_cast<int16_t>(static_cast<uint16_t>(a - b));
}

// Null when the codec has no decoder here, the configuration does not parse (an ALAC stream
// without its twelve numbers) or gives no usable slots, or encrypted is neither 1 nor 3.
std::unique_ptr<AudioBuffer> AudioBufferCreate(const char* rtpmap, const char* fmtp, const uint8_t key[16],
                                               const uint8_t iv[16], int encrypted, AudioCodec codec);
// 1 stored, 0 too old or a duplicate, -1 length outside 12..32768.
int AudioBufferQueue(AudioBuffer* buffer, const uint8_t* packet, int length, int useSeqNum);
// The PCM of the head packet, or null when there is nothing to take yet. Valid until the next
// call on the buffer.
const uint8_t* AudioBufferDequeue(AudioBuffer* buffer, int* length, int noResend);
using AudioResendCallback = std::function<void(uint16_t firstSeq, uint16_t count)>;
void AudioBufferHandleResends(AudioBuffer* buffer, const AudioResendCallback& callback);
// nextSeq outside 0..65535 empties the buffer; otherwise it restarts at nextSeq.
void AudioBufferFlush(AudioBuffer* buffer, int nextSeq);
inline const AlacConfig& AudioBufferConfig(const AudioBuffer* buffer) {
    return buffer->FConfig;
}
