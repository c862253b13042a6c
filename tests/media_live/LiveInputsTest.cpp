// The capture workers' constructors on this X screen (Xvfb 1280x720): x11grab at the screen's
// size, the shared desktop capture, lavfi stand-ins, and every failure with its code and text.
#include "LiveException.h"
#include "LiveKit.h"
#include "TDxgiCapture.h"
#include "TScrThread.h"
#include "TSoundThread.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// PulseAudio is pointed at a socket that does not exist: the sound sources fail the same way
// on a machine that has a server as on one that has none.
struct NoPulse : ::testing::Environment {
    void SetUp() override { setenv("PULSE_SERVER", "unix:/nonexistent/pulse", 1); }
};
const auto* noPulse = ::testing::AddGlobalTestEnvironment(new NoPulse);

} // namespace

// First in this file: the process's shared desktop capture does not exist yet.
TEST(LiveInputs, ADesktopCaptureThatCannotBeMadeIsAPlainFailure) {
    const std::string display = std::getenv("DISPLAY");
    setenv("DISPLAY", ":97", 1); // no server there
    auto hub = MakeHub(DefaultLiveSources());
    QString text;
    int code = -1;
    try {
        TScrThread screen(QString(), 10.0f, 640, 360, 25, hub.get());
    } catch (const LiveException& e) {
        code = e.FCode;
    } catch (const TMediaException& e) {
        text = e.Message();
    }
    setenv("DISPLAY", display.c_str(), 1);
    EXPECT_EQ(code, -1) << "not a source failure: the pusher tries again";
    EXPECT_EQ(text, QStringLiteral("初始化Dxgi失败2"));
    EXPECT_FALSE(DxgiCapture());
}

TEST(LiveInputs, X11GrabOpensTheWholeScreen) {
    auto hub = MakeHub(DefaultLiveSources(), 640, 360);
    TScrThread screen(QString(), 6.3f, 640, 360, 25, hub.get());
    ASSERT_TRUE(screen.FFormatCtx);
    EXPECT_STREQ(screen.FInputFormat->name, "x11grab");
    EXPECT_EQ(screen.FCodecCtx->width, 1280);
    EXPECT_EQ(screen.FCodecCtx->height, 720);
    EXPECT_EQ(screen.FState, 0);
    EXPECT_FALSE(screen.Started());
}

TEST(LiveInputs, DesktopCaptureIsMadeOnceAcrossCycles) {
    auto hub = MakeHub(DefaultLiveSources());
    for (float version : {8.1f, 10.0f}) {
        // 8.1 as a float is a hair above the double 8.1; 10.0 is the version the owner fills in.
        auto first = std::make_unique<TScrThread>(QString(), version, 640, 360, 25, hub.get());
        EXPECT_FALSE(first->FFormatCtx);
        const auto capture = DxgiCapture();
        ASSERT_TRUE(capture);
        first.reset();
        TScrThread second(QString(), version, 640, 360, 25, hub.get());
        EXPECT_EQ(DxgiCapture(), capture) << "a second cycle makes no second capture object";
    }
}

TEST(LiveInputs, LavfiStandInsOpenWithTheSameConstructors) {
    auto hub = MakeHub(LavfiSources(320, 240, 25, false));
    hub->FMicName = QStringLiteral("ignored: the table names the source");
    TScrThread screen(QString(), 6.3f, 321, 241, 25, hub.get());
    EXPECT_EQ(screen.FCodecCtx->width, 320);
    EXPECT_EQ(screen.FWidth, 320) << "odd sizes are made even";
    EXPECT_EQ(screen.FHeight, 240);
    TMicThread mic(hub->FMicName, 80, hub.get());
    EXPECT_EQ(mic.FCodecCtx->sample_rate, 44100);
    EXPECT_EQ(mic.FCodecCtx->time_base.den, 44100) << "decoders count in samples";
    EXPECT_EQ(mic.FVolume, 80);
    TCapThread cap(30, hub.get());
    EXPECT_EQ(cap.FCodecCtx->sample_rate, 48000);
    EXPECT_EQ(cap.FCodecCtx->ch_layout.nb_channels, 2);
}

TEST(LiveInputs, FailuresCarryCodeTwoAndTheirTexts) {
    struct Case {
        const char* what;
        TLiveSources sources;
        int worker; // 0 screen, 1 microphone, 2 system sound
        QString mic;
        QString text; // "%d": any negative number
    };
    TLiveSources noDisplay = DefaultLiveSources();
    noDisplay.Screen.Address = ":97"; // no server there
    TLiveSources videoAsSound = LavfiSources(64, 48, 5, false);
    videoAsSound.Microphone = {"lavfi", "testsrc2=size=64x48", {}};
    videoAsSound.SystemSound = {"lavfi", "testsrc2=size=64x48", {}};
    TLiveSources soundAsVideo = LavfiSources(64, 48, 5, false);
    soundAsVideo.Screen = {"lavfi", "sine", {}};
    const Case cases[] = {
        {"no X display",
         noDisplay,
         0,
         {},
         QStringLiteral("Couldn't open input video stream.（无法打开输入流）\n")},
        {"absent microphone", DefaultLiveSources(), 1, QStringLiteral("usb-mic.analog-stereo"),
         QStringLiteral("Couldn't open input audio stream: %d usb-mic.analog-stereo")},
        {"absent microphone, non-ASCII name", DefaultLiveSources(), 1, QStringLiteral("麦克风 (Ünïcode)"),
         QStringLiteral("Couldn't open input audio stream: %d 麦克风 (Ünïcode)")},
        {"no system sound",
         DefaultLiveSources(),
         2,
         {},
         QStringLiteral("Couldn't open input audio stream: %d virtual-audio-capturer")},
        {"screen without video",
         soundAsVideo,
         0,
         {},
         QStringLiteral("Didn't find a video stream.（没有找到视频流）\n")},
        {"microphone without sound",
         videoAsSound,
         1,
         {},
         QStringLiteral("Didn't find a video stream.（没有找到视频流）\n")},
        {"system sound without sound",
         videoAsSound,
         2,
         {},
         QStringLiteral("Didn't find a audio stream2.（没有找到视频流）\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto hub = MakeHub(c.sources);
        const LiveException e = Raised([&] {
            if (c.worker == 0) TScrThread(QString(), 6.3f, 640, 480, 25, hub.get());
            if (c.worker == 1) TMicThread(c.mic, 100, hub.get());
            if (c.worker == 2) TCapThread(100, hub.get());
        });
        EXPECT_EQ(e.FCode, 2);
        const int at = c.text.indexOf(QLatin1String("%d"));
        if (at < 0) {
            EXPECT_EQ(e.Message(), c.text);
            continue;
        }
        // The FFmpeg error code in place of %d, the source's name after it.
        const QString head = c.text.left(at);
        const QString tail = c.text.mid(at + 2);
        ASSERT_TRUE(e.Message().startsWith(head)) << e.Message().toStdString();
        ASSERT_TRUE(e.Message().endsWith(tail)) << e.Message().toStdString();
        const QString code = e.Message().mid(head.size(), e.Message().size() - head.size() - tail.size());
        bool number = false;
        EXPECT_LT(code.toInt(&number), 0);
        EXPECT_TRUE(number) << code.toStdString();
    }
}
