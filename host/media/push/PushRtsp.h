// The RTSP output both push engines open per receiver: FFmpeg's RTSP muxer publishing one
// H.264 stream, RTP interleaved on the RTSP connection, every blocking call under a watchdog.
#pragma once

#include "AvHandles.h"

#include <atomic>
#include <string>

// The watchdog's limit on one blocking network call.
inline constexpr int64_t PushWatchdogMs = 10000;

struct TRtspOutput {
    AvOutputContextPtr Context;
    AVStream* Stream = nullptr; // owned by Context
};

// Connects to `url` and sets up the RTSP session (ANNOUNCE, SETUP, RECORD) for a stream with
// the encoder's `params`. `interrupt(opaque)` is FFmpeg's interrupt callback for this
// output's lifetime; `stamp` is armed for the set-up and disarmed after it. Raises
// TMediaException with the step's text.
TRtspOutput OpenRtspOutput(const std::string& url, const AVCodecParameters* params, AVRational timeBase,
                           const char* muxDelay, int (*interrupt)(void*), void* opaque,
                           std::atomic<uint64_t>& stamp);

// Sleeps out the rest of the frame interval that began at `reference` (a timeGetTime reading)
// and returns the start of the next one.
uint32_t Pace(uint32_t reference, uint32_t interval);
