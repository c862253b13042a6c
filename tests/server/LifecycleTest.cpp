// The server's life: ports taken, restarts, stopping with devices connected.
#include "DeviceServerFixture.h"

#include "Communal.pb.h"
#include "PortCheck.h"
#include "TStartupAbort.h"
#include "TTeam.h"

#include <atomic>

TEST_F(DeviceServerTest, TakenCommandPortIsReportedAndNothingIsAnnounced) {
    const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    socklen_t length = sizeof a;
    ::getsockname(taken, reinterpret_cast<sockaddr*>(&a), &length);
    const quint16 port = ntohs(a.sin_port);

    const int listener = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in l{};
    l.sin_family = AF_INET;
    l.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&l), sizeof l);
    length = sizeof l;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&l), &length);
    TScopedEnv announce("OMX_PORT_9530", std::to_string(ntohs(l.sin_port)));
    TScopedEnv address("OMX_BROADCAST_ADDRESS", "127.0.0.1");
    TScopedEnv command("OMX_PORT_1234", std::to_string(port));

    MakeServer();
    OpenCourse(QStringLiteral("c"), QStringLiteral("t"));
    QString error;
    EXPECT_FALSE(server->StartServer(&error));
    EXPECT_TRUE(error.contains(QString::number(port))) << error.toStdString();
    EXPECT_EQ(server->TcpPort(), 0);
    pollfd p{listener, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 300), 0) << "announced a lesson whose server did not start";
    ::close(listener);
    ::close(taken);
}

TEST_F(DeviceServerTest, TakenDiscoveryPortRefusesStartUp) {
    MakeServer();
    TScopedEnv same("OMX_PORT_9529", std::to_string(server->DiscoveryPort()));
    try {
        TDmServer second;
        FAIL() << "a second device server bound the same port";
    } catch (const TStartupAbort& e) {
        EXPECT_TRUE(e.reason.startsWith(QStringLiteral("UDP绑定本地端口失败"))) << e.reason.toStdString();
    }
}

// The port is the test's (below the system-picked range), so nothing else can take it between
// the stop and the restart.
TEST_F(DeviceServerTest, RestartsOnTheSamePortWithinTimeWait) {
    const quint16 port = FreePort(SOCK_STREAM);
    ASSERT_NE(port, 0);
    TScopedEnv fixed("OMX_PORT_1234", std::to_string(port));
    MakeServer();
    StartListening();
    ASSERT_EQ(server->TcpPort(), port);
    {
        RawDevice device(port);
        device.Send(omx3::HEART_BEAT, 1);
        ASSERT_TRUE(device.Response());
        // The host closes first, so its side of the connection waits in TIME_WAIT.
        server->StopServer();
        EXPECT_TRUE(device.ClosedByHost());
    }
    StartListening();
    EXPECT_EQ(server->TcpPort(), port);
}

TEST_F(DeviceServerTest, AfterStopConnectingIsRefusedAndDiscoveryGoesOn) {
    // A port no other program is handed while it is free, so the refusal is the stopped server's.
    const quint16 port = FreePort(SOCK_STREAM);
    ASSERT_NE(port, 0);
    TScopedEnv fixed("OMX_PORT_1234", std::to_string(port));
    MakeServer();
    OpenCourse(QStringLiteral("c"), QStringLiteral("t"));
    StartListening();
    ASSERT_EQ(server->TcpPort(), port);
    server->StopServer();
    RawDevice late(port);
    EXPECT_FALSE(late.connected);
    const QJsonObject report =
        RunDevicePeer("udp", server->DiscoveryPort(), {{QStringLiteral("datagrams"), QJsonArray{QString()}}});
    EXPECT_FALSE(report[QStringLiteral("answers")].toArray()[0].isNull());
}

TEST_F(DeviceServerTest, StopReturnsWhileAHandlerWaitsForTheUiThread) {
    MakeServer();
    std::atomic<bool> waiting{false};
    std::atomic<bool> refused{false};
    TDmServerTestHooks::SetHandler(*server, omx3::GET_MAX,
                                   [&](TUserBase*&, google::protobuf::Message*, QIODevice*,
                                       std::unique_ptr<google::protobuf::Message>&, QStringList&) {
                                       waiting = true;
                                       try {
                                           server->RunOnUiThread([] {});
                                       } catch (...) {
                                           refused = true;
                                           throw;
                                       }
                                   });
    StartListening();
    RawDevice idle(server->TcpPort()), busy(server->TcpPort()), other(server->TcpPort());
    busy.Send(omx3::GET_MAX, 1);
    for (int i = 0; i < 3000 && !waiting; ++i)
        usleep(10000);
    ASSERT_TRUE(waiting);
    // This thread is the UI thread and is not serving events: joining the waiting handler
    // would hang here.
    server->StopServer();
    EXPECT_TRUE(refused);
    EXPECT_TRUE(idle.ClosedByHost());
    EXPECT_TRUE(other.ClosedByHost());
    // The closure posted for the cancelled wait runs later and does nothing.
    QCoreApplication::processEvents();
}

TEST_F(DeviceServerTest, StopResetsTheGroupScreenDisplay) {
    MakeServer();
    {
        TModelLock lock;
        TeamScreenMode = TTeamScreenMode::Compare;
        CompareScreenIds = {1, 2};
    }
    server->StopServer(); // no lesson was ever opened
    TModelLock lock;
    EXPECT_EQ(TeamScreenMode, TTeamScreenMode::Independent);
    EXPECT_TRUE(CompareScreenIds.empty());
}

TEST_F(DeviceServerTest, HoldsTheCommandSet) {
    MakeServer();
    EXPECT_EQ(TDmServerTestHooks::CommandCount(*server), 27u);
}
