// The target worker's outputs: the muxer chosen by the URL's start, files by their names,
// real ffmpeg listeners on loopback, a listener that never answers, and the watchdog.
#include "LiveException.h"
#include "LiveKit.h"
#include "TTargetThread.h"

#include <gtest/gtest.h>

namespace {

// The three texts tell how far the set-up came: no muxer matches the URL, a muxer was chosen but
// the server could not be reached, or the output file could not be made.
const QString Refused = QStringLiteral("连接流媒体服务器超时，请稍后再试。");
const QString NoConnection = QStringLiteral("打开流媒体服务器超时，请稍后再试。");
const QString NoFile = QStringLiteral("创建输出文件失败。");

// Checks one output's streams and encoders. The frame rate is fixed at 25, so callers have to
// build their target with that rate.
void ExpectEncoders(const TLiveOutput& out, int width, int height) {
    // The asserts leave only this helper, but they come before the stream pointers are used, so a
    // missing output fails the test without a crash.
    ASSERT_TRUE(out.FormatCtx);
    ASSERT_EQ(out.FormatCtx->nb_streams, 2u);
    // Audio is always stream 0 and video stream 1, in the live output as in the file.
    EXPECT_EQ(out.AudioStream->index, 0);
    EXPECT_EQ(out.VideoStream->index, 1);
    EXPECT_EQ(out.AudioStream->codecpar->codec_id, AV_CODEC_ID_AAC);
    EXPECT_EQ(out.AudioStream->codecpar->sample_rate, 44100);
    EXPECT_EQ(out.AudioStream->codecpar->ch_layout.nb_channels, 1);
    // The same 1024 samples that the mixing graph hands out per frame, so one mixed frame fills
    // one encoder frame.
    EXPECT_EQ(out.AudioCodecCtx->frame_size, 1024);
    EXPECT_EQ(out.VideoStream->codecpar->codec_id, AV_CODEC_ID_H264);
    EXPECT_EQ(out.VideoStream->codecpar->width, width);
    EXPECT_EQ(out.VideoStream->codecpar->height, height);
    // Without B-frames, packets leave the encoder in display order and no picture waits for a
    // later one.
    EXPECT_EQ(out.VideoCodecCtx->max_b_frames, 0);
    EXPECT_EQ(out.VideoCodecCtx->time_base.den, 25);
}

} // namespace

TEST(TargetOutput, WatchdogTable) {
    struct Case {
        int64_t armed;
        uint32_t now;
        bool expired;
    };
    // Times are in milliseconds and the limit itself is still in time: 11000 - 1000 = 10000 has
    // not expired, one more has. The last row is only 290 ms, near the top of the 32-bit clock.
    const Case cases[] = {
        {0, 123456, false},     // disarmed
        {1000, 11000, false},   // 10000 ms after arming
        {1000, 11001, true},    // 10001 ms
        {4294967000u, 5, true}, // the 32-bit clock wrapped meanwhile
        {4294967000u, 4294967290u, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LiveWatchdogExpired(c.armed, c.now), c.expired) << c.armed << " " << c.now;
}

TEST(TargetOutput, TheUrlsStartChoosesTheMuxer) {
    auto hub = MakeHub(LavfiSources(64, 48, 25, false));
    // A port that nothing listens on, so connections on loopback are refused at once and these
    // cases need no timeout.
    const quint16 closed = FreePort(SOCK_STREAM);
    struct Case {
        QString url;
        QString text; // empty: accepted
    };
    // The match is case-sensitive, so RTMP in capitals is refused like an unknown scheme. RTSP
    // fails with a text of its own because its muxer connects by itself while the header is
    // written, not in a separate opening step.
    const Case cases[] = {
        {QStringLiteral("RTMP://127.0.0.1/live/x"), Refused},
        {QStringLiteral("udp://127.0.0.1:%1").arg(closed), Refused},
        {QStringLiteral("ftp://127.0.0.1/x"), Refused},
        // rtmps and https count as rtmp and http: the FLV muxer is chosen and the connection fails.
        {QStringLiteral("rtmps://127.0.0.1:%1/live/x").arg(closed), NoConnection},
        {QStringLiteral("https://127.0.0.1:%1/live.flv").arg(closed), NoConnection},
        {QStringLiteral("rtmp://127.0.0.1:%1/live/x").arg(closed), NoConnection},
        {QStringLiteral("rtsp://127.0.0.1:%1/live").arg(closed),
         QStringLiteral("Error occurred when opening output URL\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        const LiveException e = Raised([&] { TTargetThread(c.url, QString(), 64, 48, 25, 50, hub.get()); });
        // Code 1 marks an output's failure, whatever its cause; the pusher answers it with another
        // try.
        EXPECT_EQ(e.FCode, 1);
        EXPECT_EQ(e.Message(), c.text);
    }
}

TEST(TargetOutput, FilesByTheirNames) {
    auto hub = MakeHub(LavfiSources(64, 48, 25, false));
    QTemporaryDir dir;
    for (const char* name : {"a.flv", "a.mp4"}) {
        // Odd sizes are rounded down to even ones, as H.264 with 4:2:0 colour needs: 641x361
        // becomes 640x360.
        TTargetThread t(QString(), dir.filePath(QLatin1String(name)), 641, 361, 25, 50, hub.get());
        EXPECT_FALSE(t.FLive.FormatCtx);
        EXPECT_STREQ(t.FFile.OutputFormat->name, QByteArray(name).endsWith("flv") ? "flv" : "mp4");
        ExpectEncoders(t.FFile, 640, 360);
        EXPECT_EQ(t.FState, 0);
        EXPECT_EQ(t.FLastWriteTime, 0);
        EXPECT_TRUE(t.FAdtsFilter);
    }
    // A missing folder, a name without an extension and an unknown extension all end in the same
    // text, whether the container or the file itself was the trouble.
    for (const QString& bad : {QStringLiteral("/nonexistent-folder/a.mp4"), dir.filePath("no-container"),
                               dir.filePath("a.unknownext")}) {
        SCOPED_TRACE(bad.toStdString());
        const LiveException e = Raised([&] { TTargetThread(QString(), bad, 64, 48, 25, 50, hub.get()); });
        EXPECT_EQ(e.FCode, 1);
        EXPECT_EQ(e.Message(), NoFile);
    }
    // Neither output: nothing is opened, and the thread ends at once.
    TTargetThread none(QString(), QString(), 64, 48, 25, 50, hub.get());
    EXPECT_FALSE(none.FLive.FormatCtx);
    EXPECT_FALSE(none.FFile.FormatCtx);
    EXPECT_TRUE(none.FAdtsFilter);
    none.Start();
    // With no output to write, the thread ends without being asked and leaves its state at 3.
    ASSERT_TRUE(WaitUntil([&] { return none.Finished(); }, 10s));
    EXPECT_EQ(none.FState, 3);
}

TEST(TargetOutput, RealListenersTakeTheHeader) {
    auto hub = MakeHub(LavfiSources(64, 48, 25, false));
    QTemporaryDir dir;
    struct Case {
        const char* what;
        // Builds the listener's ffmpeg arguments. Its port must be the one put into the URL's %1
        // below.
        QStringList (*listener)(quint16, const QString&);
        QString url;
        const char* muxer;
    };
    const Case cases[] = {
        {"rtmp", RtmpListener, QStringLiteral("rtmp://127.0.0.1:%1/live/x"), "flv"},
        {"http", HttpListener, QStringLiteral("http://127.0.0.1:%1/live.flv"), "flv"},
        {"rtsp", RtspListener, QStringLiteral("rtsp://127.0.0.1:%1/live"), "rtsp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const quint16 port = FreePort(SOCK_STREAM);
        TListener listener(c.listener(port, dir.filePath(QLatin1String(c.what) + ".mkv")));
        ASSERT_TRUE(WaitUntil([&] { return Listening(port); }, 20s));
        // The constructor connects and writes the header, so the listener has to be up already.
        // The file output is opened beside the live one.
        auto t = std::make_unique<TTargetThread>(c.url.arg(port), dir.filePath("both.mp4"), 320, 240, 25, 50,
                                                 hub.get());
        EXPECT_STREQ(t->FLive.OutputFormat->name, c.muxer);
        ExpectEncoders(t->FLive, 320, 240);
        ExpectEncoders(t->FFile, 320, 240);
        EXPECT_NE(t->FLive.VideoCodecCtx.get(), t->FFile.VideoCodecCtx.get()) << "an encoder per output";
        // Only the live output can hang on a silent peer, so only it gets the callback through
        // which FFmpeg lets the watchdog break off a blocking call.
        EXPECT_EQ(t->FLive.FormatCtx->interrupt_callback.callback, &TTargetThread::InterruptCallback);
        EXPECT_EQ(t->FFile.FormatCtx->interrupt_callback.callback, nullptr);
        // In microseconds: the muxer holds packets of one stream back for at most about 1 ms while
        // it waits for the other.
        EXPECT_EQ(t->FLive.FormatCtx->max_interleave_delta, 1000);
        EXPECT_EQ(t->FLastWriteTime, 0) << "the watchdog is disarmed after the set-up";
        // Destroying the target closes the connection, which is what lets the listener end;
        // waiting first would run into the limit.
        t.reset();
        EXPECT_TRUE(listener.Wait(20s));
    }
}

TEST(TargetOutput, AListenerThatNeverAnswersFailsTheSetUp) {
    auto hub = MakeHub(LavfiSources(64, 48, 25, false));
    THeldPort silent;
    ASSERT_NE(silent.Port(), 0);
    // RTMP blocks while the connection is opened and RTSP while the header is written, so the two
    // URLs show the watchdog at work in both steps.
    for (const QString& url :
         {QStringLiteral("rtmp://127.0.0.1:%1/live/x"), QStringLiteral("rtsp://127.0.0.1:%1/live")}) {
        SCOPED_TRACE(url.toStdString());
        const auto begin = std::chrono::steady_clock::now();
        const LiveException e =
            Raised([&] { TTargetThread(url.arg(silent.Port()), QString(), 64, 48, 25, 50, hub.get()); });
        const auto took = std::chrono::steady_clock::now() - begin;
        EXPECT_EQ(e.FCode, 1);
        // Only that there is a text: the two protocols fail in different steps and need not give
        // the same one.
        EXPECT_FALSE(e.Message().isEmpty());
        // The watchdog's 10 s, with room for a loaded machine; never the minutes of a TCP wait.
        EXPECT_LT(took, 40s);
    }
}
