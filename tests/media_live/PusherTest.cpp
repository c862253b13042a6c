// The live pusher with its real workers, the test as the owner on the UI thread: status
// reports, retries, stops, and whole pushes to a file and to ffmpeg listeners on loopback.
#include "LiveKit.h"
#include "TScrThread.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// One status call. The codes met in these tests are 1 for a running push, 0 for a stop, -1 for an
// output that failed and is tried again, and -2 for an input that failed for good.
struct Report {
    int Code;
    QString Text;
};

// The owner: it collects the reports on the UI thread and keeps serving them while it waits.
struct Owner {
    std::unique_ptr<TLivePusher> Pusher = std::make_unique<TLivePusher>();
    std::vector<Report> Reports;
    bool Throw = false;

    explicit Owner(const TLiveSources& sources, int width = 320, int height = 240) {
        Pusher->FSources = sources;
        Pusher->FOsVersion = 6.3f;
        Pusher->FWidth = width;
        Pusher->FHeight = height;
        Pusher->FFrameRate = 25;
        Pusher->FGopSize = 50;
        // The lambda holds this Owner's address, so an Owner has to stay where it was built; a
        // moved one would leave the callback writing to the old place.
        Pusher->FOnStatus = [this](int32_t code, const QString& text) {
            Reports.push_back({code, text});
            // Thrown after the report is stored, so the tests can still count a report whose
            // callback failed.
            if (Throw) throw std::runtime_error("the owner's callback failed");
        };
    }
    // Waits until pred holds, or returns false at the limit. A pred that is always false makes it
    // a timed pause during which reports still arrive; a plain sleep would hold them back.
    template <typename Pred> bool Serve(Pred pred, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) return false;
            // Returns at once when no event is pending, so pred is tested again without delay; the
            // 20 ms only bounds a long run of events.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }
    int Count(int code) const {
        return int(std::count_if(Reports.begin(), Reports.end(),
                                 [code](const Report& r) { return r.Code == code; }));
    }
    // Asks for a stop as an owner does and waits for the thread to end.
    void StopAndWait() {
        // Setting the state to 3 is the whole request. The pusher's thread notices it by itself,
        // and its last reports are served while this waits.
        Pusher->FState = 3;
        ASSERT_TRUE(Serve([&] { return Pusher->Finished(); }, 60s));
    }
};

// ffmpeg's astats over part of the file (`seek`: "-ss" or "-sseof" and its seconds): the
// loudest sample in dB (-1000 for silence).
double Peak(const QString& file, const QStringList& seek, const QString& seconds) {
    // The seek and -t stand before -i, so they limit what is read from the file. astats writes its
    // summary to the log on stderr, so the log level is left alone and run.Err is searched.
    const TRun run =
        Run(QStringLiteral("ffmpeg"), QStringList{"-nostdin"} + seek +
                                          QStringList{"-t", seconds, "-i", file, "-vn", "-af",
                                                      "astats=measure_perchannel=none", "-f", "null", "-"});
    static const QRegularExpression peak(QStringLiteral("Peak level dB: (\\S+)"));
    const QRegularExpressionMatch m = peak.match(run.Err);
    // 999 means that ffmpeg printed no peak line, for example because the file could not be read;
    // it is not a level.
    if (!m.hasMatch()) return 999;
    return m.captured(1) == QLatin1String("-inf") ? -1000 : m.captured(1).toDouble();
}

} // namespace

TEST(LivePusher, AFailingOutputIsRetriedAboutOnceASecond) {
    Owner o(LavfiSources(64, 48, 25, true));
    o.Pusher->FUrl = QStringLiteral("udp://127.0.0.1:9"); // no muxer for it: the target refuses
    o.Pusher->Start();
    ASSERT_TRUE(o.Serve([&] { return o.Reports.size() >= 10; }, 60s));
    for (const Report& r : o.Reports) {
        EXPECT_EQ(r.Code, -1);
        EXPECT_EQ(r.Text, QStringLiteral("连接流媒体服务器超时，请稍后再试。"));
    }
    // An output failure leaves the pusher trying again, so unlike a missing input it has to be
    // asked to stop.
    o.StopAndWait();
}

TEST(LivePusher, AMissingInputEndsThePusher) {
    setenv("PULSE_SERVER", "unix:/nonexistent/pulse", 1);
    TLiveSources sources = LavfiSources(64, 48, 25, true);
    // Only the microphone is a real source here. The screen and the system sound open normally, so
    // the one report must come from it.
    sources.Microphone = DefaultLiveSources().Microphone;
    Owner o(sources);
    o.Pusher->FMicName = QStringLiteral("无此麦克风");
    QTemporaryDir dir;
    o.Pusher->FOutputFile = dir.filePath("x.mp4");
    o.Pusher->Start();
    // No stop is asked for: the pusher has to end by itself, and the single report below shows
    // that it did not try again.
    ASSERT_TRUE(o.Serve([&] { return o.Pusher->Finished(); }, 30s));
    ASSERT_EQ(o.Reports.size(), 1u);
    // An input's LiveException carries code 2 and reaches the owner as -2, just as an output's
    // code 1 arrives as -1.
    EXPECT_EQ(o.Reports[0].Code, -2);
    // The minus sign is the start of FFmpeg's negative error number, whose value may differ
    // between machines.
    EXPECT_TRUE(o.Reports[0].Text.startsWith(QStringLiteral("Couldn't open input audio stream: -")));
    EXPECT_TRUE(o.Reports[0].Text.endsWith(QStringLiteral(" 无此麦克风")));
    EXPECT_FALSE(o.Pusher->FTargetThread) << "the workers go with their cycle";
}

TEST(LivePusher, AThrowingCallbackIsDroppedAndAStopMidCycleEndsThePusher) {
    Owner o(LavfiSources(320, 240, 25, true));
    QTemporaryDir dir;
    o.Pusher->FOutputFile = dir.filePath("x.mp4");
    // Set before the start, so the very first report, the one with code 1, already throws.
    o.Throw = true;
    o.Pusher->Start();
    ASSERT_TRUE(o.Serve([&] { return o.Count(1) == 1; }, 30s));
    // A full second of running after the exception, so a late effect on the pusher's state would
    // show in the next check.
    o.Serve([] { return false; }, 1s);
    EXPECT_EQ(o.Pusher->FState, 1) << "the callback's exception changed nothing";
    o.Throw = false;
    o.StopAndWait();
    // Exactly the running report and the stop: the report whose callback threw is not sent a
    // second time.
    ASSERT_EQ(o.Reports.size(), 2u);
    EXPECT_EQ(o.Reports[1].Code, 0);
    EXPECT_EQ(o.Reports[1].Text, QStringLiteral("STOP"));
    EXPECT_EQ(o.Pusher->FState, 3) << "a stop asked during a cycle stays asked";
}

TEST(LivePusher, PushesToAFileAndRtmpWithTheMicrophoneMutedMidway) {
    QTemporaryDir dir;
    const QString mp4 = dir.filePath("push.mp4");
    const QString flv = dir.filePath("push.flv");
    const quint16 port = FreePort(SOCK_STREAM);
    TListener listener(RtmpListener(port, flv));
    // The listener has to be up before the pusher connects, or the first attempt would fail and
    // add a report of -1 to the two expected below.
    ASSERT_TRUE(WaitUntil([&] { return Listening(port); }, 20s));
    // The microphone's tone at full volume, the system sound silent.
    Owner o(LavfiSources(320, 240, 25, true));
    o.Pusher->FUrl = QStringLiteral("rtmp://127.0.0.1:%1/live/x").arg(port);
    o.Pusher->FOutputFile = mp4;
    o.Pusher->Start();
    ASSERT_TRUE(o.Serve([&] { return o.Count(1) == 1; }, 30s));
    const auto begin = std::chrono::steady_clock::now();
    o.Serve([] { return false; }, 3s);
    // Changed while the workers run. The tone lasts about 3 s and the silence about 4 s, so both
    // windows measured at the end lie well away from the change.
    o.Pusher->FMicVolume = 0;
    o.Serve([] { return false; }, 4s);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    o.StopAndWait();
    ASSERT_EQ(o.Reports.size(), 2u);
    EXPECT_EQ(o.Reports[1].Code, 0);

    for (const QString& file : {mp4, flv}) {
        SCOPED_TRACE(file.toStdString());
        if (file == flv) {
            // The FLV is written by the listener's ffmpeg, so it is complete only when that
            // process has ended. The MP4 was finished with the pusher.
            ASSERT_TRUE(listener.Wait(20s));
        }
        const QStringList streams = ProbeStreams(file);
        // One mono 44100 Hz track, although the system sound is 48000 Hz stereo: both sounds were
        // mixed into the encoder's format.
        EXPECT_TRUE(streams.contains(QStringLiteral("audio,aac,44100,1"))) << streams.join(' ').toStdString();
        EXPECT_TRUE(streams.contains(QStringLiteral("video,h264,320,240")))
            << streams.join(' ').toStdString();
        for (const char* s : {"a", "v"}) {
            const QList<double> dts = ProbeDts(file, QLatin1String(s));
            ASSERT_GT(dts.size(), 20);
            // Decoding times must rise strictly within a stream; equal or falling ones would mean
            // packets were stamped or ordered wrongly.
            for (qsizetype i = 1; i < dts.size(); ++i)
                ASSERT_GT(dts[i], dts[i - 1]) << s << " packet " << i;
        }
        // About 7 s by the steady clock. The 2 s either way take in the start before the first
        // report and the time the stop needs.
        EXPECT_NEAR(ProbeDuration(file, "v"), seconds, 2.0);
        EXPECT_NEAR(ProbeDuration(file, "a"), seconds, 2.0);
    }
    // Reads from 0.5 s to 2.5 s, before the volume was changed at about 3 s.
    EXPECT_GT(Peak(mp4, {"-ss", "0.5"}, "2"), -40) << "the microphone's tone before the change";
    // The last second, about 3 s after the change. The limit is -60 dB and not pure silence
    // because AAC is lossy.
    EXPECT_LT(Peak(mp4, {"-sseof", "-1"}, "1"), -60) << "the muted microphone is silent in the last second";
}

TEST(LivePusher, PushesToAnRtspListener) {
    QTemporaryDir dir;
    const QString mkv = dir.filePath("rtsp.mkv");
    const quint16 port = FreePort(SOCK_STREAM);
    TListener listener(RtspListener(port, mkv));
    ASSERT_TRUE(WaitUntil([&] { return Listening(port); }, 20s));
    Owner o(LavfiSources(320, 240, 25, true));
    o.Pusher->FUrl = QStringLiteral("rtsp://127.0.0.1:%1/live").arg(port);
    o.Pusher->Start();
    ASSERT_TRUE(o.Serve([&] { return o.Count(1) == 1; }, 30s));
    o.Serve([] { return false; }, 3s);
    o.StopAndWait();
    // Stopping the pusher closes the RTSP session, which lets the listener finish its file;
    // probing earlier could read an incomplete one.
    ASSERT_TRUE(listener.Wait(30s));
    const QStringList streams = ProbeStreams(mkv);
    EXPECT_TRUE(streams.contains(QStringLiteral("audio,aac,44100,1"))) << streams.join(' ').toStdString();
    EXPECT_TRUE(streams.contains(QStringLiteral("video,h264,320,240"))) << streams.join(' ').toStdString();
}

TEST(LivePusher, PushesTheX11ScreenWithLavfiSound) {
    QTemporaryDir dir;
    const QString mp4 = dir.filePath("screen.mp4");
    TLiveSources sources = LavfiSources(320, 240, 25, true);
    // Version 6.3, set by Owner, selects x11grab, which takes the whole screen. The 640x360 found
    // in the file therefore comes from scaling.
    sources.Screen = DefaultLiveSources().Screen;
    Owner o(sources, 640, 360);
    o.Pusher->FOutputFile = mp4;
    o.Pusher->Start();
    ASSERT_TRUE(o.Serve([&] { return o.Count(1) == 1; }, 30s));
    o.Serve([] { return false; }, 3s);
    o.StopAndWait();
    const QStringList streams = ProbeStreams(mp4);
    EXPECT_TRUE(streams.contains(QStringLiteral("video,h264,640,360"))) << streams.join(' ').toStdString();
    EXPECT_GT(ProbeDts(mp4, "v").size(), 20);
}

TEST(LivePusher, TwentyStartsAndStops) {
    QTemporaryDir dir;
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        // A new pusher in every round, destroyed at its end, so threads, encoders and files are
        // set up and taken down twenty times in one process.
        Owner o(LavfiSources(160, 120, 25, true), 160, 120);
        o.Pusher->FOutputFile = dir.filePath(QStringLiteral("%1.mp4").arg(i));
        o.Pusher->Start();
        // The stop follows as soon as the push is reported running, with hardly any packets
        // written yet.
        ASSERT_TRUE(o.Serve([&] { return o.Count(1) == 1; }, 30s));
        o.StopAndWait();
        EXPECT_EQ(o.Count(0), 1);
    }
}

int main(int argc, char** argv) {
    // The reports are delivered through this thread's event loop, which needs an application
    // object before any test runs; hence a main of its own.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
