#include "AvScreenEncoder.h"

#include "AvWorker.h"

AvScreenEncoder::AvScreenEncoder(const AvX264Settings& settings) {
    AvEncoderStatus status{};
    FCodec = OpenX264Encoder(settings, &status);
    if (status == AvEncoderStatus::NoEncoder)
        throw TMediaException(QStringLiteral("Codec not found.（没有找到编码器）"));
    if (!FCodec) throw TMediaException(QStringLiteral("打开编码器失败"));
    FFrame = MakeYuvFrame(settings.Width, settings.Height);
    FScratch = MakeAvPacket();
    if (!FFrame || !FScratch) throw TMediaException(QStringLiteral("打开编码器失败"));
}

bool AvScreenEncoder::Encode(const AvPicture& picture, const Sink& sink) {
    // The encoder may still hold the last picture's buffers as a reference.
    if (av_frame_make_writable(FFrame.get()) < 0 || !FScaler.Scale(picture, FFrame.get())) return false;
    FHavePicture = true;
    return EncodeFrame(sink);
}

bool AvScreenEncoder::EncodeAgain(const Sink& sink) {
    return FHavePicture && EncodeFrame(sink);
}

bool AvScreenEncoder::EncodeFrame(const Sink& sink) {
    FFrame->pts = FNext++;
    return AvEncode(FCodec.get(), FFrame.get(), FScratch.get(), [&sink](AVPacket* packet) {
        // Every stream here carries this one video stream; a packet without a duration lasts
        // one frame.
        packet->stream_index = 0;
        if (packet->duration <= 0) packet->duration = 1;
        sink(packet);
    });
}

int AvScreenEncoder::Pass(AvScreenSource& source, const Sink& sink) {
    int encoded = 0;
    const AvGrabbed grabbed = source.Grab([&](const AvPicture& picture) {
        if (Encode(picture, sink)) ++encoded;
    });
    if (grabbed == AvGrabbed::Unchanged && EncodeAgain(sink)) ++encoded;
    return encoded;
}

void RunScreenEncodeLoop(const TWorker& worker, AvScreenSource& source, AvScreenEncoder& encoder,
                         const AvScreenLoopSteps& steps) {
    while (!worker.StopAsked()) {
        AvPass pass = AvPass::Grab;
        try {
            if (steps.Ready) pass = steps.Ready();
            if (pass == AvPass::End) return;
            if (pass == AvPass::Grab) {
                const int encoded = encoder.Pass(source, steps.Sink);
                if (steps.Passed && !steps.Passed(encoded)) return;
            }
        } catch (const TMediaException& e) {
            if (!steps.Failed) throw;
            // A pass that fails again at once must not spin: it is paced like any other.
            steps.Failed(e);
        }
        if (steps.Pace) steps.Pace(pass);
    }
}
