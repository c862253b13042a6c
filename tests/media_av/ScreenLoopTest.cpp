// The screen-encode loop without a screen: scripted grabs through the encoder (how many pictures
// a grab yields, a failed or unchanged grab, a picture that changes size), the scaler's colours,
// the loop's steps and failures, and the x11grab source's read-and-decode on an FFmpeg test
// input of the same raw kind.
#include "AvGrab.h"
#include "AvInit.h"
#include "AvScreenEncoder.h"
#include "AvWorker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Picture {
    int Width;
    int Height;
    uint8_t Grey;
};

struct Step {
    AvGrabbed Result;
    std::vector<Picture> Pictures;
    bool Raise = false;
};

// Hands over the scripted pictures as B, G, R, x rows, as the desktop capture leaves them.
class ScriptedSource final : public AvScreenSource {
public:
    explicit ScriptedSource(std::vector<Step> script) : FScript(std::move(script)) {}

    AvGrabbed Grab(const std::function<void(const AvPicture&)>& use) override {
        const Step& grab = FScript.at(FNext++);
        if (grab.Raise) throw TMediaException(QStringLiteral("DeviceName NOT found"));
        for (const Picture& p : grab.Pictures) {
            std::vector<uint8_t> bytes(size_t(p.Width) * size_t(p.Height) * 4, p.Grey);
            const uint8_t* planes[1] = {bytes.data()};
            const int strides[1] = {p.Width * 4};
            use(AvPicture{planes, strides, p.Width, p.Height, AV_PIX_FMT_BGR0});
        }
        return grab.Result;
    }
    size_t Grabs() const { return FNext; }

private:
    std::vector<Step> FScript;
    size_t FNext = 0;
};

// Every packet's stamp and key flag, the encoder flushed at the end.
struct Collected {
    std::vector<int64_t> Pts;
    std::vector<bool> Keys;
    AvScreenEncoder::Sink Sink() {
        return [this](AVPacket* p) {
            EXPECT_EQ(p->stream_index, 0);
            EXPECT_GT(p->duration, 0);
            Pts.push_back(p->pts);
            Keys.push_back(p->flags & AV_PKT_FLAG_KEY);
        };
    }
    // What the encoder still holds, as a stream's end would take it (the streams here never
    // flush: they stop).
    void Flush(AvScreenEncoder& encoder) {
        AvPacketPtr scratch = MakeAvPacket();
        ASSERT_TRUE(AvEncode(encoder.Codec(), nullptr, scratch.get(), [this](AVPacket* p) {
            Pts.push_back(p->pts);
            Keys.push_back(p->flags & AV_PKT_FLAG_KEY);
        }));
    }
};

struct PassCase {
    const char* Name;
    std::vector<Step> Script;
    std::vector<int> Encoded; // per pass
};

TEST(AvScreenEncoder, EncodesEveryPictureAGrabGave) {
    const Picture small{64, 48, 40};
    const PassCase cases[] = {
        {"several pictures from one grab", {{AvGrabbed::Pictures, {small, small, small}}}, {3}},
        {"a grab that decoded to none yet", {{AvGrabbed::Pictures, {}}}, {0}},
        {"a failed grab", {{AvGrabbed::Failed, {}}}, {0}},
        {"unchanged before any picture", {{AvGrabbed::Unchanged, {}}}, {0}},
        {"unchanged sends the last picture again",
         {{AvGrabbed::Pictures, {small}}, {AvGrabbed::Unchanged, {}}, {AvGrabbed::Unchanged, {}}},
         {1, 1, 1}},
        {"a failed grab sends nothing again",
         {{AvGrabbed::Pictures, {small}}, {AvGrabbed::Failed, {}}},
         {1, 0}},
        {"the grabbed size changes",
         {{AvGrabbed::Pictures, {small}},
          {AvGrabbed::Pictures, {{320, 200, 90}}},
          {AvGrabbed::Pictures, {{30, 20, 200}}}},
         {1, 1, 1}},
    };
    for (const PassCase& c : cases) {
        SCOPED_TRACE(c.Name);
        AvScreenEncoder encoder({64, 48, 10, 4});
        ScriptedSource source(c.Script);
        Collected out;
        int total = 0;
        for (const int expected : c.Encoded) {
            const int encoded = encoder.Pass(source, out.Sink());
            EXPECT_EQ(encoded, expected);
            total += encoded;
        }
        out.Flush(encoder);
        // One packet per picture, stamped in frames without a gap, a key frame every four.
        ASSERT_EQ(out.Pts.size(), size_t(total));
        for (size_t i = 0; i < out.Pts.size(); ++i) {
            EXPECT_EQ(out.Pts[i], int64_t(i));
            EXPECT_EQ(out.Keys[i], i % 4 == 0) << i;
        }
    }
}

struct ColourCase {
    uint8_t B, G, R;
    int Y, U, V; // BT.601, limited range, as the encoder is told
};

TEST(AvScaler, ScalesToTheFrameAndKeepsTheColour) {
    const ColourCase cases[] = {
        {255, 255, 255, 235, 128, 128},
        {0, 0, 0, 16, 128, 128},
        {255, 0, 0, 41, 240, 110}, // blue
        {0, 0, 255, 82, 90, 240},  // red
    };
    AvScaler scaler;
    AvFramePtr out = MakeYuvFrame(64, 48);
    ASSERT_TRUE(out);
    for (const ColourCase& c : cases) {
        // Larger and of another shape than the frame, so scaling is done, not only conversion.
        const int width = 200;
        const int height = 90;
        std::vector<uint8_t> bytes(size_t(width) * height * 4);
        for (size_t i = 0; i < bytes.size(); i += 4) {
            bytes[i] = c.B;
            bytes[i + 1] = c.G;
            bytes[i + 2] = c.R;
        }
        const uint8_t* planes[1] = {bytes.data()};
        const int strides[1] = {width * 4};
        ASSERT_TRUE(scaler.Scale(AvPicture{planes, strides, width, height, AV_PIX_FMT_BGR0}, out.get()));
        // The far corner too: the whole frame is written, not the picture's first rows only.
        const int x = 63;
        const int y = 47;
        EXPECT_NEAR(out->data[0][y * out->linesize[0] + x], c.Y, 2)
            << int(c.R) << "," << int(c.G) << "," << int(c.B);
        EXPECT_NEAR(out->data[1][y / 2 * out->linesize[1] + x / 2], c.U, 2);
        EXPECT_NEAR(out->data[2][y / 2 * out->linesize[2] + x / 2], c.V, 2);
    }
}

TEST(AvScaler, RefusesAPictureItCannotConvert) {
    AvScaler scaler;
    AvFramePtr out = MakeYuvFrame(64, 48);
    std::vector<uint8_t> bytes(64 * 48 * 4);
    const uint8_t* planes[1] = {bytes.data()};
    const int strides[1] = {64 * 4};
    EXPECT_FALSE(scaler.Scale(AvPicture{planes, strides, 0, 48, AV_PIX_FMT_BGR0}, out.get()));
    EXPECT_TRUE(scaler.Scale(AvPicture{planes, strides, 64, 48, AV_PIX_FMT_BGR0}, out.get()));
}

// The loop's steps as they were called, in order.
struct Trace {
    std::vector<AvPass> Ready;
    std::vector<AvPass> Paced;
    std::vector<int> Passed;
    std::vector<std::string> Failed;
    size_t Packets = 0;

    AvScreenLoopSteps Steps(std::vector<AvPass> answers) {
        AvScreenLoopSteps steps;
        steps.Ready = [this, answers = std::move(answers)] {
            Ready.push_back(answers.at(Ready.size()));
            return Ready.back();
        };
        steps.Sink = [this](AVPacket*) { ++Packets; };
        steps.Passed = [this](int encoded) {
            Passed.push_back(encoded);
            return true;
        };
        steps.Pace = [this](AvPass pass) { Paced.push_back(pass); };
        return steps;
    }
};

TEST(AvScreenLoop, GrabsOnlyWhenReadyAndPacesEveryPass) {
    const Picture p{64, 48, 10};
    ScriptedSource source({{AvGrabbed::Pictures, {p}}, {AvGrabbed::Pictures, {p, p}}});
    AvScreenEncoder encoder({64, 48, 10, 4});
    TWorker worker; // never started: only its stop flag
    Trace trace;
    RunScreenEncodeLoop(worker, source, encoder,
                        trace.Steps({AvPass::Grab, AvPass::Idle, AvPass::Grab, AvPass::End}));
    EXPECT_EQ(source.Grabs(), 2u);
    EXPECT_EQ(trace.Passed, (std::vector<int>{1, 2}));
    EXPECT_EQ(trace.Paced, (std::vector<AvPass>{AvPass::Grab, AvPass::Idle, AvPass::Grab}));
}

TEST(AvScreenLoop, EndsWhenAStepSaysSoOrTheWorkerIsStopped) {
    const Picture p{64, 48, 10};
    AvScreenEncoder encoder({64, 48, 10, 4});
    {
        // The last output gone after the second pass: no pace after it, no third grab.
        ScriptedSource source(
            {{AvGrabbed::Pictures, {p}}, {AvGrabbed::Pictures, {p}}, {AvGrabbed::Pictures, {p}}});
        TWorker worker;
        Trace trace;
        AvScreenLoopSteps steps = trace.Steps({AvPass::Grab, AvPass::Grab, AvPass::Grab});
        steps.Passed = [&trace](int encoded) {
            trace.Passed.push_back(encoded);
            return trace.Passed.size() < 2;
        };
        RunScreenEncodeLoop(worker, source, encoder, steps);
        EXPECT_EQ(source.Grabs(), 2u);
        EXPECT_EQ(trace.Paced.size(), 1u);
    }
    {
        // Asked to stop while pacing: the pass in hand ends the loop.
        ScriptedSource source({{AvGrabbed::Pictures, {p}}, {AvGrabbed::Pictures, {p}}});
        TWorker worker;
        Trace trace;
        AvScreenLoopSteps steps = trace.Steps({AvPass::Grab, AvPass::Grab});
        steps.Pace = [&worker](AvPass) { worker.Stop(); };
        RunScreenEncodeLoop(worker, source, encoder, steps);
        EXPECT_EQ(source.Grabs(), 1u);
    }
}

TEST(AvScreenLoop, AFailedPassIsReportedAndPacedOrReachesTheCaller) {
    const Picture p{64, 48, 10};
    AvScreenEncoder encoder({64, 48, 10, 4});
    {
        ScriptedSource source(
            {{AvGrabbed::Pictures, {p}}, {AvGrabbed::Failed, {}, true}, {AvGrabbed::Pictures, {p}}});
        TWorker worker;
        Trace trace;
        AvScreenLoopSteps steps = trace.Steps({AvPass::Grab, AvPass::Grab, AvPass::Grab, AvPass::End});
        steps.Failed = [&trace](const TMediaException& e) {
            trace.Failed.push_back(e.Message().toStdString());
        };
        RunScreenEncodeLoop(worker, source, encoder, steps);
        EXPECT_EQ(trace.Failed, (std::vector<std::string>{"DeviceName NOT found"}));
        EXPECT_EQ(trace.Passed, (std::vector<int>{1, 1}));
        EXPECT_EQ(trace.Paced.size(), 3u) << "the failed pass is paced too";
    }
    {
        ScriptedSource source({{AvGrabbed::Failed, {}, true}});
        TWorker worker;
        Trace trace;
        EXPECT_THROW(RunScreenEncodeLoop(worker, source, encoder, trace.Steps({AvPass::Grab})),
                     TMediaException);
    }
}

// x11grab's packets are raw pictures, one each, decoded by the raw video decoder; FFmpeg's
// test source gives the same kind without a display.
TEST(AvX11GrabSource, ReadsAndDecodesAPicturePerGrab) {
    AvRegisterAll();
    AvGrabInput grab;
    AVFormatContext* input = nullptr;
    ASSERT_EQ(
        avformat_open_input(&input, "testsrc=size=96x64:rate=10", av_find_input_format("lavfi"), nullptr), 0);
    grab.input.reset(input);
    ASSERT_GE(avformat_find_stream_info(input, nullptr), 0);
    grab.videoIndex = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    ASSERT_GE(grab.videoIndex, 0);
    const AVCodecParameters* par = input->streams[grab.videoIndex]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    ASSERT_TRUE(codec);
    grab.decoder.reset(avcodec_alloc_context3(codec));
    ASSERT_GE(avcodec_parameters_to_context(grab.decoder.get(), par), 0);
    ASSERT_EQ(avcodec_open2(grab.decoder.get(), codec, nullptr), 0);

    AvX11GrabSource source(std::move(grab));
    AvScreenEncoder encoder({64, 48, 10, 4});
    Collected out;
    for (int i = 0; i < 6; ++i) {
        int pictures = 0;
        EXPECT_EQ(source.Grab([&](const AvPicture& picture) {
            ++pictures;
            EXPECT_EQ(picture.Width, 96);
            EXPECT_EQ(picture.Height, 64);
        }),
                  AvGrabbed::Pictures);
        EXPECT_EQ(pictures, 1) << i;
        EXPECT_EQ(encoder.Pass(source, out.Sink()), 1) << i;
    }
    out.Flush(encoder);
    EXPECT_EQ(out.Pts.size(), 6u);
}

} // namespace
