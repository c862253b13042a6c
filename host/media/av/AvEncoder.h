// The H.264 encoder every screen stream of the host uses (libx264 at a constant quantiser),
// FFmpeg's send/receive encoding, and the stamp conversion from the encoder to an output.
#pragma once

#include "AvHandles.h"

#include <functional>

struct AvX264Settings {
    int Width = 0;
    int Height = 0;
    int FrameRate = 10; // the encoder's time base is 1/FrameRate
    int GopSize = 4;
    const char* Preset = "ultrafast";
    const char* Qp = "16";
    bool GlobalHeader = false; // parameter sets in extradata instead of in the stream
};

enum class AvEncoderStatus { Ok, NoEncoder, OpenFailed };

// libx264 opened with `settings`: planar YUV 4:2:0, no B-frames. Null with `*status` telling
// which step failed.
AvCodecContextPtr OpenX264Encoder(const AvX264Settings& settings, AvEncoderStatus* status);

// A YUV 4:2:0 picture of the encoder's size, its planes owned by the frame.
AvFramePtr MakeYuvFrame(int width, int height);

// Sends `frame` (null drains the encoder) and hands each packet that comes out to `sink`,
// 0..n of them, in order; `scratch` is reused between calls. False when the encoder refused
// the frame or failed while giving packets.
bool AvEncode(AVCodecContext* encoder, const AVFrame* frame, AVPacket* scratch,
              const std::function<void(AVPacket*)>& sink);

// pts and dts rounded to nearest (the unset stamp passed through), duration rounded to nearest.
void AvRescaleStamps(AVPacket* packet, AVRational from, AVRational to);
