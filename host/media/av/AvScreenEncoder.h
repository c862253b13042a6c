// The screen-encode loop that the broadcast and both screen pushes run: grab, decode where the
// grab gives packets, scale to the stream's size, encode with libx264, hand each packet to the
// stream's sink. What a stream adds (what it grabs, when a pass runs, where packets go, its
// pace) comes in as a source and a set of steps; the loop itself is written once, here.
#pragma once

#include "AvEncoder.h"
#include "AvError.h"
#include "AvScaler.h"
#include "AvWorker.h"

#include <functional>

// What one grab gave.
enum class AvGrabbed {
    Pictures,  // each picture handed over (a packet may decode to none)
    Failed,    // nothing to encode this pass
    Unchanged, // no new picture: the last one stands and is encoded again
};

// Where the loop's pictures come from.
class AvScreenSource {
public:
    virtual ~AvScreenSource() = default;
    // Grabs once and hands `use` every picture the grab gave, in order. May raise
    // TMediaException with the step's fixed text.
    virtual AvGrabbed Grab(const std::function<void(const AvPicture&)>& use) = 0;
};

// The encoder's half of the loop: libx264, the picture it encodes and the scaler that fills it.
class AvScreenEncoder {
public:
    using Sink = std::function<void(AVPacket*)>;

    // Opens libx264 with `settings` and a picture of its size. Raises TMediaException with
    // "Codec not found.（没有找到编码器）" when there is no H.264 encoder, "打开编码器失败" when
    // it cannot be opened.
    explicit AvScreenEncoder(const AvX264Settings& settings);

    AVCodecContext* Codec() const { return FCodec.get(); }

    // Scales `picture` to the encoder's size and encodes it as the next picture; each packet
    // that comes out goes to `sink`. False when nothing could be encoded.
    bool Encode(const AvPicture& picture, const Sink& sink);
    // The last picture scaled, encoded once more; false when there is none yet.
    bool EncodeAgain(const Sink& sink);
    // One pass: a grab from `source` and every picture it gave encoded. The number of
    // pictures encoded.
    int Pass(AvScreenSource& source, const Sink& sink);

private:
    bool EncodeFrame(const Sink& sink);

    AvCodecContextPtr FCodec;
    AvFramePtr FFrame; // the scaled picture handed to the encoder, allocated once
    AvPacketPtr FScratch;
    AvScaler FScaler;
    int64_t FNext = 0; // the next picture's stamp, in frames
    bool FHavePicture = false;
};

enum class AvPass { Grab, Idle, End };

// What a stream adds to the loop; every step runs on the loop's thread.
struct AvScreenLoopSteps {
    // Before each pass: grab now, pass idle (no one to serve, no room), or end the loop.
    std::function<AvPass()> Ready;
    // Each encoded packet, in order.
    AvScreenEncoder::Sink Sink;
    // After each pass that grabbed, with the pictures it encoded; false ends the loop.
    // Unset: the loop goes on.
    std::function<bool(int encoded)> Passed;
    // After each pass, the idle ones too: waits out the stream's frame interval.
    std::function<void(AvPass pass)> Pace;
    // A pass (its Ready included) that raised TMediaException; the loop paces and goes on.
    // Unset: the exception ends the loop and reaches the caller.
    std::function<void(const TMediaException& e)> Failed;
};

// Runs passes until `worker` is asked to stop or a step ends the loop.
void RunScreenEncodeLoop(const TWorker& worker, AvScreenSource& source, AvScreenEncoder& encoder,
                         const AvScreenLoopSteps& steps);
