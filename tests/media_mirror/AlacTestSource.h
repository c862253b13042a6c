// A sine encoded by FFmpeg's own ALAC encoder, the reference the receiver's decoder must match:
// the interleaved little-endian source PCM and one encoded packet per frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AlacTestSource {
    std::vector<uint8_t> pcm;                  // interleaved, 2 or 3 bytes per sample
    std::vector<std::vector<uint8_t>> packets; // one per frame of frameSize samples
    std::vector<uint8_t> extradata;            // the encoder's configuration
    std::string error;                         // empty on success
};

// Stereo, 44100 Hz, frames of frameSize samples, bits 16 or 24.
AlacTestSource EncodeAlacSine(int bits, int frameSize, int frames);
