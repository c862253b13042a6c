// The audio decoders of the receiver's audio streams, on FFmpeg: Apple Lossless with FFmpeg's
// "alac" decoder (the stream configuration as its extradata) and AAC-ELD with FFmpeg's "aac"
// decoder (fixed 44.1 kHz stereo, 480 samples per frame), each writing interleaved PCM into
// memory the caller owns and never past the length it is given.
#pragma once

#include <cstdint>
#include <memory>

// The two codecs an audio stream may carry.
enum class AudioCodec { Alac = 1, AacEld = 3 };

struct AlacConfig {
    uint32_t frameLength = 0;
    uint8_t compatibleVersion = 0;
    uint8_t sampleSize = 0;
    uint8_t riceHistoryMult = 0;
    uint8_t riceInitialHistory = 0;
    uint8_t riceKModifier = 0;
    uint8_t channels = 0;
    uint16_t maxRun = 0;
    uint32_t maxFrameBytes = 0;
    uint32_t avgBitRate = 0;
    uint32_t sampleRate = 0;
};

// ALAC: twelve blank-separated numbers of the fmtp text ("96 352 0 16 40 10 14 2 255 0 0
// 44100"); 0, -1 fewer than twelve (config untouched), -2 sample size not 16, -3 channels not 2.
// AAC-ELD: the fixed AAC-ELD configuration, 0.
int AlacConfigParse(AlacConfig* config, const char* fmtp, AudioCodec codec);

// Bytes of one decoded frame: frame length x channels x sample size / 8.
int AlacConfigPcmBytes(const AlacConfig& config);

struct AlacDecoder;
struct AlacDecoderDeleter {
    void operator()(AlacDecoder* d) const;
};
using AlacDecoderPtr = std::unique_ptr<AlacDecoder, AlacDecoderDeleter>;

// Null when FFmpeg has no ALAC decoder or refuses the configuration.
AlacDecoderPtr AlacDecoderCreate(const AlacConfig& config);
// *outputLength comes in as the room at output; it leaves as the bytes written. A frame that
// does not decode leaves silence of the room's size; a longer frame is cut at the room.
void AlacDecodeFrame(AlacDecoder* decoder, const uint8_t* input, int inputLength, uint8_t* output,
                     int* outputLength);

struct AacEldDecoder;
struct AacEldDecoderDeleter {
    void operator()(AacEldDecoder* d) const;
};
using AacEldDecoderPtr = std::unique_ptr<AacEldDecoder, AacEldDecoderDeleter>;

inline constexpr int kAacEldFrameBytes = 1920;

AacEldDecoderPtr AacEldDecoderCreate();
// 1920 bytes of interleaved signed 16-bit stereo, or 0 when the access unit does not decode
// (or the room is smaller).
void AacEldDecode(AacEldDecoder* decoder, const uint8_t* input, int inputLength, uint8_t* output,
                  int* outputLength);
