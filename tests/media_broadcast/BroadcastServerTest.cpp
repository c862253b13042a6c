// The broadcast server on a private Xvfb with its ports moved, against real RTSP clients:
// ffprobe over UDP, TCP and HTTP tunnelling, concurrent ffmpeg viewers and GStreamer's rtspsrc.
#include "AvError.h"
#include "BroadcastPeers.h"
#include "PortCheck.h"
#include "SlowMediaStart.h"
#include "TScreenThread.h"
#include "TServerThread.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

namespace {

const QString Stream = QStringLiteral("h264,1280,720");

QString Url(quint16 port, const char* path = "/") {
    return QStringLiteral("rtsp://127.0.0.1:%1%2").arg(port).arg(QLatin1String(path));
}

// ffmpeg's stderr without the null muxer's stamp remarks: the pictures queued before a
// viewer's media started reach it in one burst with nearly equal arrival stamps, which the
// muxer reports; what counts here is that the decoder took every picture.
QString DecoderErrors(const QString& err) {
    QStringList kept;
    for (const QString& line : err.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!line.startsWith(QLatin1String("[null @")) &&
            !line.trimmed().startsWith(QLatin1String("Last message")))
            kept << line;
    return kept.join(QLatin1Char('\n'));
}

void MovePorts(quint16 rtsp, quint16 tunnel) {
    qputenv("OMX_PORT_554", QByteArray::number(rtsp));
    qputenv("OMX_PORT_8080", QByteArray::number(tunnel));
    qputenv("OMX_PORT_6970", "0");
}

class Broadcast : public ::testing::Test {
protected:
    void TearDown() override {
        TServerThread::BroadcastStop();
        EXPECT_FALSE(TServerThread::IsBroadcasting());
        EXPECT_TRUE(WaitUntil([] { return TScreenThread::LiveCount() == 0; }, 10s)) << "capture left running";
    }
};

TEST_F(Broadcast, ServesEveryClientKind) {
    MovePorts(0, 0);
    TServerThread::BroadcastStart();
    ASSERT_TRUE(TServerThread::IsBroadcasting());
    const quint16 port = TServerThread::RtspPort();
    const quint16 tunnel = TServerThread::TunnelPort();
    ASSERT_NE(port, 0);
    ASSERT_NE(tunnel, 0);
    // A second start changes nothing.
    TServerThread::BroadcastStart();
    EXPECT_EQ(TServerThread::RtspPort(), port);

    for (const auto& [at, transport] : {std::pair{port, "udp"}, {port, "tcp"}, {tunnel, "http"}}) {
        const TRun probe = ProbeRun(Url(at), transport);
        EXPECT_EQ(probe.Out.trimmed().toStdString(), Stream.toStdString())
            << transport << ", ffprobe " << probe.Code << ": " << probe.Err.toStdString();
    }
    EXPECT_EQ(Probe(Url(port, "/other"), "tcp"), QString());

    const TRun gst = ::Run(QStringLiteral("gst-launch-1.0"),
                           {"-q", "rtspsrc", "location=" + Url(port), "protocols=tcp", "!", "rtph264depay",
                            "!", "h264parse", "!", "fakesink", "num-buffers=30"},
                           60s);
    EXPECT_EQ(gst.Code, 0) << gst.Err.toStdString();

    // Two viewers at once, each decoding 30 pictures cleanly from the one encode.
    TViewer first(Url(port), 30);
    TViewer second(Url(port), 30);
    ASSERT_TRUE(first.Wait(60s));
    ASSERT_TRUE(second.Wait(60s));
    for (TViewer* viewer : {&first, &second}) {
        EXPECT_EQ(viewer->Code(), 0);
        EXPECT_EQ(viewer->Frames(), 30);
        EXPECT_EQ(DecoderErrors(viewer->Err()).toStdString(), "");
    }
}

TEST_F(Broadcast, BusyRtspPortRefusesTheStart) {
    THeldPort held;
    ASSERT_NE(held.Port(), 0);
    MovePorts(held.Port(), 0);
    try {
        TServerThread::BroadcastStart();
        ADD_FAILURE() << "started on a busy port";
    } catch (const TMediaException& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("开始RTSP服务失败："))) << e.what();
        EXPECT_GT(e.Message().size(), QStringLiteral("开始RTSP服务失败：").size()) << "the reason follows";
    }
    EXPECT_FALSE(TServerThread::IsBroadcasting());
}

TEST_F(Broadcast, BusyTunnelPortOnlyCostsTunnelling) {
    THeldPort held;
    ASSERT_NE(held.Port(), 0);
    MovePorts(0, held.Port());
    TServerThread::BroadcastStart();
    ASSERT_TRUE(TServerThread::IsBroadcasting());
    EXPECT_EQ(TServerThread::TunnelPort(), 0);
    EXPECT_EQ(Probe(Url(TServerThread::RtspPort()), "tcp"), Stream);
    EXPECT_EQ(Probe(Url(held.Port()), "http"), QString());
}

// A fixed port each time: the old listeners are closed when the stop returns. Each round's viewer
// also comes while its media starts and the new capture wakes the server every picture; that
// start is slowed between the pipeline's hand-out of its clock and the source's base time, so
// the wake-ups land in that window. A picture pushed into the source then would carry the
// clock's absolute time, and the sink would hold the stream back for as long as the machine has
// been up: the viewer would get nothing.
TEST_F(Broadcast, StopThenStartAtOnce) {
    struct TSlowStarts {
        TSlowStarts() { SlowParserStart(300ms); }
        ~TSlowStarts() { SlowParserStart(0ms); }
    } slow;
    const quint16 port = FreePort(SOCK_STREAM);
    ASSERT_NE(port, 0);
    MovePorts(port, 0);
    for (int i = 0; i < 20; ++i) {
        TServerThread::BroadcastStart();
        ASSERT_TRUE(TServerThread::IsBroadcasting()) << "round " << i;
        ASSERT_EQ(TServerThread::RtspPort(), port);
        // A held-back stream ends the probe only at its own bound.
        const TRun probe = ProbeRun(Url(port), "tcp");
        ASSERT_EQ(probe.Out.trimmed().toStdString(), Stream.toStdString())
            << "round " << i << ", ffprobe " << probe.Code << ": " << probe.Err.toStdString();
        TServerThread::BroadcastStop();
        ASSERT_FALSE(TServerThread::IsBroadcasting());
    }
}

TEST_F(Broadcast, ViewersComeAndGo) {
    MovePorts(0, 0);
    TServerThread::BroadcastStart();
    const quint16 port = TServerThread::RtspPort();
    TViewer killed(Url(port), 0);
    TViewer survivor(Url(port), 0);
    ASSERT_TRUE(WaitUntil([&] { return killed.Frames() > 5 && survivor.Frames() > 5; }, 60s));
    killed.Kill();
    const int before = survivor.Frames();
    EXPECT_TRUE(WaitUntil([&] { return survivor.Frames() >= before + 20; }, 30s))
        << "the other viewer stalled";

    // A stop ends the sessions of those still watching.
    TServerThread::BroadcastStop();
    EXPECT_TRUE(survivor.Wait(20s)) << "the viewer still runs after the stop";
}

// A crowd of 1,000 connections on the RTSP port that set up nothing, from one address and then
// from a hundred, held while two viewers watch and then closed: both keep decoding through it and
// are still watching after. The host closes what passes its bounds, and a new viewer still gets
// in while the crowd holds the rest.
TEST_F(Broadcast, ViewersWatchThroughACrowdedPort) {
    // The crowd's sockets and the server's ends of them share this process's descriptors.
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4096));
    ::setrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 2200)
        GTEST_SKIP() << "the crowd needs 2,200 descriptors, the limit is " << files.rlim_cur;
    MovePorts(0, 0);
    TServerThread::BroadcastStart();
    const quint16 port = TServerThread::RtspPort();
    TViewer first(Url(port), 0);
    TViewer second(Url(port), 0);
    ASSERT_TRUE(WaitUntil([&] { return first.Frames() > 5 && second.Frames() > 5; }, 60s));
    constexpr int CrowdSize = 1000;
    struct Case {
        const char* name;
        int addresses; // the crowd's, 127.0.1.1 on; the viewers come from 127.0.0.1
        std::size_t kept;
    };
    const Case cases[] = {
        {"one address", 1, TServerThread::MaxUnsetPerAddress},
        {"a hundred addresses", 100, TServerThread::MaxUnset},
    };
    for (const Case& c : cases) {
        std::vector<int> crowd;
        for (int i = 0; i < CrowdSize; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ASSERT_GE(fd, 0);
            sockaddr_in from{};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl((127u << 24) | (1u << 8) | quint32(i % c.addresses + 1));
            ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from), 0) << c.name;
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            (void)::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            crowd.push_back(fd);
        }
        // The connections the host has closed (an end or a reset); those still connecting count
        // as open.
        const auto closed = [&crowd] {
            std::vector<pollfd> fds;
            for (const int fd : crowd)
                fds.push_back({fd, POLLIN, 0});
            ::poll(fds.data(), fds.size(), 0);
            std::size_t count = 0;
            char byte = 0;
            for (const pollfd& p : fds)
                if ((p.revents & (POLLIN | POLLHUP | POLLERR)) && ::recv(p.fd, &byte, 1, 0) <= 0) ++count;
            return count;
        };
        // The library itself closes a connection that sent nothing for a minute: the crowd's
        // count of closed ones is exact only before that.
        const auto made = std::chrono::steady_clock::now();
        const auto beforeIdleClose = [made] { return std::chrono::steady_clock::now() - made < 55s; };
        const std::size_t refused = CrowdSize - c.kept;
        EXPECT_TRUE(WaitUntil([&] { return closed() >= refused; }, 60s))
            << c.name << ": the host closed " << closed() << " of the crowd";
        const int beforeFirst = first.Frames(), before = second.Frames();
        EXPECT_TRUE(WaitUntil(
            [&] { return second.Frames() >= before + 30 && first.Frames() >= beforeFirst + 30; }, 40s))
            << c.name << ": a viewer stalled beside the crowd: " << second.Err().right(2000).toStdString()
            << first.Err().right(2000).toStdString();
        if (beforeIdleClose()) {
            EXPECT_EQ(closed(), refused) << c.name << ": the host closed more than its bounds ask";
        }
        // Every connection the crowd kept was accepted before the last refusal above; once they
        // have waited long enough, the oldest gives way to a newcomer, who watches.
        std::this_thread::sleep_for(std::chrono::seconds(TServerThread::UnsetGivesWayAfterS) + 500ms);
        TViewer newcomer(Url(port), 30);
        EXPECT_TRUE(newcomer.Wait(60s)) << c.name << ": the newcomer got nothing";
        EXPECT_EQ(newcomer.Code(), 0) << c.name << ": " << newcomer.Err().right(2000).toStdString();
        if (beforeIdleClose()) {
            EXPECT_LE(closed(), refused + 1) << c.name;
        }
        for (const int fd : crowd)
            ::close(fd);
    }
    EXPECT_FALSE(second.Wait(3s)) << "the viewer ended: " << second.Err().right(2000).toStdString();
    EXPECT_FALSE(first.Wait(1s)) << "the viewer ended: " << first.Err().right(2000).toStdString();
}

} // namespace
