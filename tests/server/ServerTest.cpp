/*
 * Checks that the device server and the group-screen server take their ports on construction and
 * give them up on destruction. A further instance on a taken port must fail with TStartupAbort and
 * name that port. The ports object comes before the servers in each test, and the number actually
 * bound is then read from the server itself.
 */
#include "PortCheck.h"
#include "TDmServer.h"
#include "TDmTeamServer.h"
#include "TStartupAbort.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// Every test lets the system pick its ports so that parallel runs do not collide.
using FreePorts = TSystemPickedPorts;

} // namespace

TEST(DmServer, HoldsTheDiscoveryPortForItsLife) {
    FreePorts ports;
    // Declared outside the block so that the number outlives the server and can be probed again
    // once its destructor has run.
    quint16 port = 0;
    {
        TDmServer server;
        port = server.DiscoveryPort();
        ASSERT_NE(port, 0);
        EXPECT_FALSE(PortFree(SOCK_DGRAM, port));
    }
    EXPECT_TRUE(PortFree(SOCK_DGRAM, port));
}

TEST(DmTeamServer, ListensForItsLife) {
    FreePorts ports;
    quint16 port = 0;
    {
        TDmTeamServer server;
        port = server.ListenPort();
        ASSERT_NE(port, 0);
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        // The kernel completes the handshake from the listen queue, so this passes once the socket
        // listens, whether or not the server has accepted yet.
        EXPECT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ::close(s);
    }
    EXPECT_TRUE(PortFree(SOCK_STREAM, port));
}

TEST(Servers, PortInUseEndsStartupNamingThePort) {
    FreePorts ports;
    TDmServer first;
    TDmTeamServer firstTeam;
    // Set only after the first pair is up: those two keep the ports they already hold, and only
    // the servers constructed below are pointed at them.
    setenv("OMX_PORT_9529", std::to_string(first.DiscoveryPort()).c_str(), 1);
    setenv("OMX_PORT_1235", std::to_string(firstTeam.ListenPort()).c_str(), 1);
    try {
        TDmServer second;
        FAIL() << "a second device server bound the same port";
    } catch (const TStartupAbort& e) {
        EXPECT_NE(e.exitCode, 0);
        EXPECT_TRUE(e.reason.contains(QString::number(first.DiscoveryPort()))) << e.reason.toStdString();
    }
    try {
        TDmTeamServer second;
        FAIL() << "a second group-screen server listened on the same port";
    } catch (const TStartupAbort& e) {
        EXPECT_TRUE(e.reason.contains(QString::number(firstTeam.ListenPort()))) << e.reason.toStdString();
    }
}
