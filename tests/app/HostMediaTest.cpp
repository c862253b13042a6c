// The media engines load at first use: the host's window shows with none of the media stacks
// in the process, then the receiver comes up from the module and serves a group screen that
// logged in to the real group-screen server. Its own program, so that nothing has loaded the
// module before.
#include "Global.h"
#include "HostStartup.h"
#include "MediaControl.h"
#include "MediaModule.h"
#include "ModalDriver.h"
#include "PortCheck.h"
#include "ScopedEnv.h"
#include "StatusPeer.h"
#include "TRoomMainForm.h"
#include "TSysConfig.h"
#include "ipc/Guard.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <stdexcept>

namespace {

// The media stacks' libraries this process has mapped.
QStringList MediaLibrariesMapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    // A non-empty answer on failure makes a comparison with the empty list fail instead of passing
    // unnoticed.
    if (!maps.open(QIODevice::ReadOnly)) return {QStringLiteral("/proc/self/maps unreadable")};
    const QByteArray text = maps.readAll();
    QStringList found;
    // The leading slash and the closing dot or hyphen pin the match to a file name: "/libavcodec."
    // is found in "/usr/lib/libavcodec.so.60" but not in "/usr/lib/libavcodecextra.so". Hits come
    // in the order of this list, not of the map.
    for (const char* name : {"/libavcodec.", "/libavformat.", "/libavdevice.", "/libSDL2-", "/libgstreamer-",
                             "/libgstrtspserver-", "/OmbrixMedia.so"})
        if (text.contains(name)) found << QString::fromLatin1(name);
    return found;
}

// What the receiver's RTSP port answers an OPTIONS from `source`: the reply's head, or empty
// when it closed the connection without one. Bounded by the socket's receive time-out.
QByteArray OptionsReply(quint16 port, const char* source) {
    omx::platform::Fd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source, &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const timeval wait{10, 0};
    ::setsockopt(s.Get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    if (::bind(s.Get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(s.Get(), reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0)
        return "no connection";
    // sizeof counts the terminating zero, hence the minus one in the send.
    const char request[] = "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n";
    if (::send(s.Get(), request, sizeof request - 1, MSG_NOSIGNAL) != ssize_t(sizeof request - 1)) return {};
    QByteArray reply;
    char buffer[1024];
    // The reply may arrive in pieces, so reading goes on until the blank line that ends the head.
    // A close (0) or a time-out (-1) stops it early, and what came so far is returned.
    while (!reply.contains("\r\n\r\n")) {
        const ssize_t n = ::recv(s.Get(), buffer, sizeof buffer, 0);
        if (n <= 0) break;
        reply.append(buffer, n);
    }
    return reply;
}

} // namespace

// First in this program: a failed load must not find the module loaded already.
TEST(HostMediaModule, WithoutTheModuleTheStartsFailAndTheQuestionsAndStopsLoadNothing) {
    // Must be set before the first load, since this is the path the loader is to try; the error
    // text is checked to name it.
    TScopedEnv missing("OMX_MEDIA_MODULE", "/nonexistent/OmbrixMedia.so");
    try {
        TMediaModule::Load();
        ADD_FAILURE() << "loaded a module that does not exist";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/OmbrixMedia.so"), std::string::npos) << e.what();
    }
    // The two starts report the same failure differently: PushStart returns false, BroadcastStart
    // throws.
    EXPECT_FALSE(TMediaModule::PushStart(TPushEngine::Grab, QStringLiteral("rtsp://127.0.0.1:9/"), 64, 64));
    EXPECT_THROW(TMediaModule::BroadcastStart(), std::runtime_error);
    EXPECT_FALSE(TMediaModule::IsBroadcasting());
    EXPECT_FALSE(TMediaModule::IsPushing(TPushEngine::Duplication, QStringLiteral("rtsp://127.0.0.1:9/")));
    TMediaModule::PushStopAll();
    TMediaModule::BroadcastStop();

    // Creating the lazy receiver succeeds without the module; only Start needs it and passes the
    // load's error on. The receiver can still be asked and shut down afterwards.
    TLazyMirrorReceiver receiver;
    const uint8_t mac[6] = {};
    EXPECT_THROW(receiver.Start("ZELKO_MAIN", mac, 640, 480, {}, {}), std::runtime_error);
    EXPECT_FALSE(receiver.IsRunning());
    EXPECT_TRUE(receiver.StartProblems().isEmpty());
    receiver.Shutdown();

    // Two separate proofs: the loader holds no module, and the process has none of the listed
    // libraries mapped.
    EXPECT_EQ(TMediaModule::Loaded(), nullptr);
    EXPECT_EQ(MediaLibrariesMapped(), QStringList{});
}

TEST(HostMediaModule, TheWindowShowsBeforeTheMediaStacksLoadThenTheReceiverServesALoggedInGroupScreen) {
    TestApp();
    SetSysConfig(nullptr);
    UsePrivateSession();
    QTemporaryDir appDir;
    {
        QFile sysBin(appDir.filePath(QStringLiteral("Sys.bin")));
        ASSERT_TRUE(sysBin.open(QIODevice::WriteOnly));
        sysBin.write(
            R"(<omx3 title="" roomIp="127.0.0.1" allowLocal="true" marginRight="0" marginBottom="0"/>)");
    }
    // Both ports are chosen here because the test itself connects to them; the overrides have to
    // be in place before RunHost opens anything.
    const quint16 teamPort = FreePort(SOCK_STREAM), raopPort = FreePort(SOCK_STREAM);
    TScopedEnv discovery("OMX_PORT_9529", "0");
    TScopedEnv team("OMX_PORT_1235", std::to_string(teamPort));
    TScopedEnv raop("OMX_PORT_5000", std::to_string(raopPort));
    omx::platform::Guard shell;
    ASSERT_EQ(shell.Take(QString::fromUtf16(WM_PALLWORK_OMX)), omx::platform::Guard::Result::Taken);
    THostOptions options;
    options.appDir = appDir.path() + u'/';
    options.platform = RealHostPlatform();

    // Both results start at values that fail the checks, so a Show event that is never seen cannot
    // pass. Installed on the application, the filter sees the events of other objects too, hence
    // the test for the main window; it returns false so that the event still reaches its receiver.
    struct TShowWatch : QObject {
        bool shown = false, loadedAtShow = true;
        QStringList mappedAtShow{QStringLiteral("not seen")};
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Show && !shown && watched == RoomMainForm) {
                shown = true;
                loadedAtShow = TMediaModule::Loaded() != nullptr;
                mappedAtShow = MediaLibrariesMapped();
            }
            return false;
        }
    } watch;
    TestApp().installEventFilter(&watch);

    // Once the receiver runs: an unknown sender is turned away, a group screen logs in, and
    // from its address the same request is answered.
    std::unique_ptr<TStatusPeer> screen;
    // Differs from the empty reply expected of a refusal, so a question never asked fails the
    // test.
    QByteArray strangerReply = "not asked", screenReply;
    QStringList mappedWhileRunning;
    QTimer step;
    step.setInterval(5);
    QObject::connect(&step, &QTimer::timeout, [&] {
        if (!RoomMainForm || !RoomMainForm->isVisible() || !MirrorIsRunning()) return;
        if (!screen) {
            strangerReply = OptionsReply(raopPort, "127.0.0.7");
            screen = std::make_unique<TStatusPeer>(teamPort, QStringLiteral("127.0.0.7"), 1);
            return;
        }
        if (!screen->LoggedIn()) return;
        step.stop();
        screenReply = OptionsReply(raopPort, "127.0.0.7");
        mappedWhileRunning = MediaLibrariesMapped();
        RoomMainForm->close();
    });
    step.start();
    // Thirty seconds leave room for both requests even if each uses up its 10-second receive
    // time-out.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] {
        ADD_FAILURE() << "the receiver or the group screen's login never came";
        if (RoomMainForm) RoomMainForm->close();
    });
    giveUp.start(30000);

    TModalDriver driver;
    EXPECT_EQ(RunHost(TestApp(), options), 0);
    TestApp().removeEventFilter(&watch);
    screen.reset();
    EXPECT_EQ(driver.unexpected, 0);
    EXPECT_TRUE(watch.shown);
    EXPECT_FALSE(watch.loadedAtShow) << "the module was loaded before the main window showed";
    EXPECT_EQ(watch.mappedAtShow, QStringList{}) << "media libraries mapped before the main window showed";
    // The module stays loaded after the run, although its receiver has been stopped.
    EXPECT_NE(TMediaModule::Loaded(), nullptr);
    // This also shows that the search names match real mappings, which gives the empty list at the
    // window's showing its meaning.
    EXPECT_TRUE(mappedWhileRunning.contains(QStringLiteral("/libavcodec.")) &&
                mappedWhileRunning.contains(QStringLiteral("/libSDL2-")))
        << mappedWhileRunning.join(u' ').toStdString();
    EXPECT_EQ(strangerReply, QByteArray()) << "a sender the host does not know was answered";
    EXPECT_TRUE(screenReply.startsWith("RTSP/1.0 200") && screenReply.contains("Public:"))
        << screenReply.toStdString();
    EXPECT_FALSE(MirrorIsRunning()) << "stopped with the run";
    SetSysConfig(nullptr);
}
