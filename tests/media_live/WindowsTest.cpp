// The camera preview and the stream player on Xvfb: their windows, what they show (read back
// from the screen), how they end, and both in one process one after the other.
#include "AvError.h"
#include "LiveKit.h"
#include "TCameraThread.h"
#include "TPlayerThread.h"
#include "x11/X11ScreenCopy.h"

#include <QColor>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

// SDL loads the X and GL libraries itself (GLX then loads Mesa's software driver) and
// unloads them when its video subsystem ends; what they keep for a display would then look
// leaked to LeakSanitizer. Pinned here, they stay loaded.
struct PinXLibraries : ::testing::Environment {
    void SetUp() override {
        for (const char* lib : {"libX11.so.6", "libXext.so.6", "libXcursor.so.1", "libXi.so.6",
                                "libXfixes.so.3", "libXrandr.so.2", "libXss.so.1", "libGLX_mesa.so.0",
                                "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
            dlopen(lib, RTLD_NOW | RTLD_NODELETE);
    }
};
const auto* pinXLibraries = ::testing::AddGlobalTestEnvironment(new PinXLibraries);

// The geometry xwininfo reports for the window titled `title`: x, y, width, height; empty
// when there is no such window.
QList<int> WindowGeometry(const QString& title) {
    const TRun run = Run(QStringLiteral("xwininfo"), {"-name", title}, 10s);
    if (run.Code != 0) return {};
    QList<int> g;
    for (const char* key : {"Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"}) {
        const QRegularExpression re(QLatin1String(key) + QStringLiteral(":\\s+(-?\\d+)"));
        g << re.match(run.Out).captured(1).toInt();
    }
    return g;
}

bool Near(QRgb pixel, QColor want) {
    return std::abs(qRed(pixel) - want.red()) < 40 && std::abs(qGreen(pixel) - want.green()) < 40 &&
           std::abs(qBlue(pixel) - want.blue()) < 40;
}

// The GStreamer RTSP server of tests/peers, serving `width` x `height` for at most a minute.
class PlayServer {
public:
    PlayServer(quint16 port, int width, int height) {
        FProcess.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral(OMX_TEST_PEERS_DIR "/rtsp_play_server.py"), QString::number(port),
                        QString::number(width), QString::number(height), "60"});
        FReady = FProcess.waitForStarted(10000) && FProcess.waitForReadyRead(20000) &&
                 FProcess.readLine().trimmed() == "ready";
    }
    ~PlayServer() { Stop(); }
    bool Ready() const { return FReady; }
    void Stop() {
        if (FProcess.state() == QProcess::NotRunning) return;
        FProcess.terminate();
        if (!FProcess.waitForFinished(10000)) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }

private:
    QProcess FProcess;
    bool FReady = false;
};

std::unique_ptr<TCameraThread> RedCamera(TRect view) {
    auto camera = std::make_unique<TCameraThread>();
    OpenCamera(*camera, "lavfi", "color=c=red:size=320x240:rate=25,realtime", 320, 240, 25);
    camera->FViewRect = view;
    return camera;
}

void ExpectCameraShows(TRect view) {
    auto camera = RedCamera(view);
    camera->Start();
    QList<int> g;
    ASSERT_TRUE(WaitUntil(
        [&] {
            g = WindowGeometry(QStringLiteral("摄像头监控"));
            return g.size() == 4 && g[2] == view.Width() && g[3] == view.Height();
        },
        20s));
    EXPECT_EQ(g[0], view.Left);
    EXPECT_EQ(g[1], view.Top);
    // The picture at its own size at the window's top-left corner; black beyond it.
    ASSERT_TRUE(WaitUntil([&] { return Near(X11CopyScreen(view.ToQRect()).pixel(20, 20), Qt::red); }, 20s));
    const QImage shot = X11CopyScreen(view.ToQRect());
    EXPECT_TRUE(Near(shot.pixel(310, 230), Qt::red));
    if (view.Width() > 340) {
        EXPECT_TRUE(Near(shot.pixel(330, 20), Qt::black)) << "band on the right";
    }
    if (view.Height() > 260) {
        EXPECT_TRUE(Near(shot.pixel(20, 250), Qt::black)) << "band at the bottom";
    }
    camera->Terminate();
    camera->WaitFor();
    EXPECT_FALSE(camera->FatalException());
    EXPECT_TRUE(WaitUntil([] { return WindowGeometry(QStringLiteral("摄像头监控")).isEmpty(); }, 10s));
}

void ExpectPlayerShows() {
    const quint16 port = FreePort(SOCK_STREAM);
    PlayServer server(port, 640, 360);
    ASSERT_TRUE(server.Ready());
    TPlayerThread player;
    player.FUrl = QStringLiteral("rtsp://127.0.0.1:%1/live").arg(port);
    player.FMaxWidth = 1280;
    player.FMaxHeight = 760;
    player.Start();
    // SDL may replace its first X window by a GL-capable one while the renderer starts, so a
    // window seen once can be gone on the next look: wait for the final one at its size.
    QList<int> g;
    ASSERT_TRUE(WaitUntil(
        [&] {
            g = WindowGeometry(QStringLiteral("Marovel"));
            return g.size() == 4 && g[2] == 1280 && g[3] == 720;
        },
        30s))
        << (g.size() == 4 ? g[2] : -1) << "x" << (g.size() == 4 ? g[3] : -1);
    // SMPTE bars scaled to the window: the second of seven is yellow, the last blue.
    const QRect window(g[0], g[1], g[2], g[3]);
    auto yellow = [](QRgb p) { return qRed(p) > 150 && qGreen(p) > 150 && qBlue(p) < 100; };
    auto blue = [](QRgb p) { return qRed(p) < 100 && qGreen(p) < 100 && qBlue(p) > 150; };
    ASSERT_TRUE(WaitUntil(
        [&] {
            const QImage shot = X11CopyScreen(window);
            return yellow(shot.pixel(1280 * 3 / 14, 100)) && blue(shot.pixel(1280 * 13 / 14, 100));
        },
        20s))
        << std::hex << X11CopyScreen(window).pixel(1280 * 3 / 14, 100);
    // The server going away ends playback normally.
    server.Stop();
    ASSERT_TRUE(WaitUntil([&] { return player.Finished(); }, 40s));
    EXPECT_FALSE(player.FatalException()) << player.FatalMessage().toStdString();
    EXPECT_TRUE(WaitUntil([] { return WindowGeometry(QStringLiteral("Marovel")).isEmpty(); }, 10s));
}

} // namespace

TEST(CameraPreview, ShowsThePictureAtItsSizeInTheViewRect) {
    ExpectCameraShows(TRect{100, 80, 420, 320});
    ExpectCameraShows(TRect{50, 60, 650, 560});
}

TEST(CameraPreview, AnAbsentDeviceNamesItselfInTheMessage) {
    TCameraThread camera;
    try {
        OpenCamera(camera, "v4l2", "/dev/video9", 640, 480, 25);
        FAIL() << "opened";
    } catch (const TMediaException& e) {
        const QRegularExpression text(QStringLiteral("^Couldn't open input stream: -\\d+ \"/dev/video9\"$"));
        EXPECT_TRUE(text.match(e.Message()).hasMatch()) << e.Message().toStdString();
    }
    EXPECT_FALSE(camera.FFormatCtx);
}

TEST(StreamPlayer, FitVideoSizeTable) {
    struct Case {
        QPoint video, box, fitted;
    };
    const Case cases[] = {
        {{640, 360}, {1280, 720}, {1280, 720}},    // equal ratios: enlarged to fill the box
        {{1280, 720}, {1920, 1040}, {1848, 1039}}, // the single-precision ratio makes 1848.9
        {{704, 576}, {1920, 1040}, {1271, 1039}},
        {{1920, 1080}, {1280, 720}, {1280, 720}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TPlayerThread::FitVideoSize(c.video, c.box), c.fitted) << c.video.x() << "x" << c.video.y();
}

TEST(StreamPlayer, PlaysInAFittedWindowAndEndsWithTheServer) {
    ExpectPlayerShows();
}

TEST(StreamPlayer, AnUnreachableAddressFailsBeforeAnyWindow) {
    TPlayerThread player;
    player.FUrl = QStringLiteral("rtsp://127.0.0.1:%1/live").arg(FreePort(SOCK_STREAM));
    player.FMaxWidth = 1280;
    player.FMaxHeight = 760;
    player.Start();
    ASSERT_TRUE(WaitUntil([&] { return player.Finished(); }, 30s));
    EXPECT_EQ(player.FatalMessage(), QStringLiteral("无法打开文件\n"));
    EXPECT_TRUE(WindowGeometry(QStringLiteral("Marovel")).isEmpty());
}

TEST(LiveWindows, ACameraPreviewThenAPlayerInOneProcess) {
    ExpectCameraShows(TRect{0, 0, 320, 240});
    ExpectPlayerShows();
}
