// The target worker's loop with the test standing in for the capture loops: it makes the
// queues, sets the workers' states to 1, and writes whole pictures and sample frames in real
// time. What the outputs received is read back with ffprobe.
#include "LiveKit.h"
#include "TScrThread.h"
#include "TSoundThread.h"
#include "TTargetThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

constexpr int W = 320;
constexpr int H = 240;

struct StandIn {
    std::unique_ptr<TLivePusher> Hub;
    std::atomic<bool> Pictures{true};
    std::atomic<bool> SystemSound{true};
    std::atomic<bool> Stop{false};
    std::thread Feeder;

    StandIn(const QString& url, const QString& file) {
        Hub = MakeHub(LavfiSources(W, H, 25, false), W, H, 25);
        Hub->FTargetThread = std::make_unique<TTargetThread>(url, file, W, H, 25, 50, Hub.get());
        Hub->FScrThread = std::make_unique<TScrThread>(QString(), 6.3f, W, H, 25, Hub.get());
        Hub->FMicThread = std::make_unique<TMicThread>(QString(), 100, Hub.get());
        Hub->FCapThread = std::make_unique<TCapThread>(100, Hub.get());
        Hub->FScrThread->MakeQueue();
        Hub->FMicThread->MakeQueue();
        Hub->FCapThread->MakeQueue();
        Hub->FScrThread->FState = 1;
        Hub->FMicThread->FState = 1;
        Hub->FCapThread->FState = 1;
    }
    ~StandIn() {
        StopFeeding();
        Hub->FTargetThread.reset();
        Hub->FScrThread.reset();
        Hub->FMicThread.reset();
        Hub->FCapThread.reset();
    }
    TTargetThread& Target() { return *Hub->FTargetThread; }

    // 25 pictures a second, 44100 samples of a 440 Hz tone from the microphone, and silence
    // from the system sound as a sink's monitor delivers it.
    void StartFeeding() {
        Target().Start();
        Feeder = std::thread([this] {
            std::vector<uint8_t> picture(W * H * 3 / 2, 128);
            const AVCodecContext* mic = Hub->FMicThread->FCodecCtx.get();
            int64_t sample = 0;
            const auto begin = std::chrono::steady_clock::now();
            for (int tick = 0; !Stop; ++tick) {
                std::this_thread::sleep_until(begin + tick * 40ms);
                if (Pictures) {
                    for (int i = 0; i < W * H; ++i)
                        picture[size_t(i)] = uint8_t((i % W + tick * 4) & 0xff);
                    Hub->FScrThread->FFrameFifo->WritePacked(picture.data());
                }
                AvFramePtr f = MakeAvFrame();
                f->nb_samples = 1764;
                f->format = mic->sample_fmt;
                f->sample_rate = mic->sample_rate;
                av_channel_layout_copy(&f->ch_layout, &mic->ch_layout);
                if (av_frame_get_buffer(f.get(), 0) < 0) continue;
                for (int i = 0; i < f->nb_samples; ++i, ++sample) {
                    const double v = 0.5 * std::sin(2 * M_PI * 440 * double(sample) / 44100);
                    if (mic->sample_fmt == AV_SAMPLE_FMT_S16)
                        reinterpret_cast<int16_t*>(f->data[0])[i] = int16_t(v * 32767);
                    else
                        reinterpret_cast<float*>(f->data[0])[i] = float(v);
                }
                Hub->FMicThread->FSampleFifo->Write(f.get());
                if (SystemSound) {
                    const AVCodecContext* cap = Hub->FCapThread->FCodecCtx.get();
                    AvFramePtr quiet = MakeAvFrame();
                    quiet->nb_samples = cap->sample_rate / 25;
                    quiet->format = cap->sample_fmt;
                    quiet->sample_rate = cap->sample_rate;
                    av_channel_layout_copy(&quiet->ch_layout, &cap->ch_layout);
                    if (av_frame_get_buffer(quiet.get(), 0) < 0) continue;
                    av_samples_set_silence(quiet->extended_data, 0, quiet->nb_samples,
                                           quiet->ch_layout.nb_channels, cap->sample_fmt);
                    Hub->FCapThread->FSampleFifo->Write(quiet.get());
                }
            }
        });
    }
    void StopFeeding() {
        Stop = true;
        if (Feeder.joinable()) Feeder.join();
    }
    // The end of a cycle as the pusher makes it: the capture workers first.
    void EndLikeThePusher() {
        Hub->FMicThread->FState = 3;
        Hub->FCapThread->FState = 3;
        Hub->FScrThread->FState = 3;
        ASSERT_TRUE(WaitUntil([&] { return Target().Finished(); }, 30s));
        StopFeeding();
    }
};

// h264 at the push's size and aac 44100 mono, monotonic dts per stream, and the two streams
// about as long as the run.
void ExpectPlayable(const QString& file, double seconds, bool withVideo = true) {
    const QStringList streams = ProbeStreams(file);
    EXPECT_TRUE(streams.contains(QStringLiteral("audio,aac,44100,1"))) << streams.join(' ').toStdString();
    if (withVideo) {
        EXPECT_TRUE(streams.contains(QStringLiteral("video,h264,%1,%2").arg(W).arg(H)))
            << streams.join(' ').toStdString();
    }
    for (const QString& s : withVideo ? QStringList{"a", "v"} : QStringList{"a"}) {
        const QList<double> dts = ProbeDts(file, s);
        ASSERT_GT(dts.size(), 10) << s.toStdString();
        for (qsizetype i = 1; i < dts.size(); ++i)
            ASSERT_GT(dts[i], dts[i - 1]) << s.toStdString() << " packet " << i;
    }
    const double audio = ProbeDuration(file, "a");
    EXPECT_NEAR(audio, seconds, 1.5);
    if (withVideo) {
        const double video = ProbeDuration(file, "v");
        EXPECT_NEAR(video, seconds, 1.5);
        // Interleaved by their clocks: the streams end within a picture and a sound frame.
        EXPECT_NEAR(audio, video, 0.04 + 0.024);
    }
}

} // namespace

TEST(TargetThread, FiveSecondsToEachOutput) {
    QTemporaryDir dir;
    struct Case {
        const char* what;
        bool live;
        bool file;
    };
    for (const Case c : {Case{"file", false, true}, Case{"rtmp", true, false}, Case{"both", true, true}}) {
        SCOPED_TRACE(c.what);
        const QString mp4 = dir.filePath(QLatin1String(c.what) + ".mp4");
        const QString flv = dir.filePath(QLatin1String(c.what) + ".flv");
        const quint16 port = FreePort(SOCK_STREAM);
        std::unique_ptr<TListener> listener;
        if (c.live) {
            listener = std::make_unique<TListener>(RtmpListener(port, flv));
            ASSERT_TRUE(WaitUntil([&] { return Listening(port); }, 20s));
        }
        {
            StandIn s(c.live ? QStringLiteral("rtmp://127.0.0.1:%1/live/x").arg(port) : QString(),
                      c.file ? mp4 : QString());
            s.StartFeeding();
            std::this_thread::sleep_for(5s);
            s.EndLikeThePusher();
            EXPECT_EQ(s.Target().FState, 3);
        }
        if (c.file) ExpectPlayable(mp4, 5);
        if (c.live) {
            ASSERT_TRUE(listener->Wait(20s)) << listener->Output().toStdString();
            ExpectPlayable(flv, 5);
        }
    }
}

TEST(TargetThread, AStopStillLeavesAPlayableFile) {
    QTemporaryDir dir;
    const QString mp4 = dir.filePath("stop.mp4");
    {
        StandIn s(QString(), mp4);
        s.StartFeeding();
        std::this_thread::sleep_for(3s);
        s.Target().FState = 3; // the pusher's stop, the target first
        ASSERT_TRUE(WaitUntil([&] { return s.Target().Finished(); }, 30s));
    }
    ExpectPlayable(mp4, 3);
}

TEST(TargetThread, NoPictureForTenSecondsGivesUpWithTrailers) {
    QTemporaryDir dir;
    const QString mp4 = dir.filePath("nopicture.mp4");
    {
        StandIn s(QString(), mp4);
        s.StartFeeding();
        std::this_thread::sleep_for(2s);
        s.Pictures = false;
        // It ends by itself about 10 s later: nothing here stops it.
        ASSERT_TRUE(WaitUntil([&] { return s.Target().Finished(); }, 60s));
        EXPECT_EQ(s.Target().FState, 3);
        EXPECT_EQ(s.Hub->FScrThread->FState, 1);
        EXPECT_EQ(s.Hub->FMicThread->FState, 1);
    }
    // The index was written: the two seconds play.
    ExpectPlayable(mp4, 2);
}

TEST(TargetThread, ASilentSourceGivesSilenceBlocks) {
    QTemporaryDir dir;
    const QString mp4 = dir.filePath("silent.mp4");
    {
        // Nothing ever comes from the system sound: after each wait its block is silence.
        StandIn s(QString(), mp4);
        s.SystemSound = false;
        s.StartFeeding();
        std::this_thread::sleep_for(3s);
        EXPECT_EQ(s.Hub->FCapThread->FSampleFifo->Size(), 0);
        s.EndLikeThePusher();
    }
    EXPECT_GT(ProbeDts(mp4, "a").size(), 10);
}
