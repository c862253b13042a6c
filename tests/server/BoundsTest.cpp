// What one client may take of the device server: connections per address, a login within the
// bound, a signed-in frame that keeps moving, its own frame budget, and discovery answers per
// sender. Real sockets against the real server; every hostile peer bounded in count and time.
#include "DeviceServerFixture.h"

#include "Communal.pb.h"
#include "TDmTeamServer.h"
#include "TFrameEngine.h"
#include "TUdpRecvThread.h"

#include <chrono>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr quint32 Loopback(quint32 last) {
    return (127u << 24) | last;
}

// A device socket driven by hand: bytes sent as they are, closes seen without waiting.
class HandDevice : public RawDevice {
public:
    using RawDevice::RawDevice;
    bool SendRaw(const std::string& bytes) {
        return ::send(Handle(), bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    // Whether the host has closed: an end of stream (or a reset) waits behind any answer.
    bool Closed() {
        char buffer[256];
        for (;;) {
            const ssize_t got = ::recv(Handle(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) continue;
            return got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        }
    }
    // Whole responses that have arrived, read without waiting; false once the host closed.
    bool CountArrived(int& responses) {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::recv(Handle(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (got == 0) return false;
            if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
            FPending += std::size_t(got);
            // Heart-beat answers only: 20 bytes each.
            responses += int(FPending / 20);
            FPending %= 20;
        }
    }
    int Socket() const { return Handle(); }

private:
    std::size_t FPending = 0;
};

std::string HeartBeat(qint32 sequence) {
    return RawDevice::Frame(omx3::HEART_BEAT, sequence, {}, 0);
}

class Bounds : public DeviceServerTest {
protected:
    void TearDown() override {
        // The bound students outlive the connections that name them.
        if (server) server->StopServer();
    }
    void Start() {
        MakeServer();
        StartListening();
    }
    // A device bound to student as a login binds one; its next frame is read as a signed-in one.
    std::unique_ptr<HandDevice> SignedIn(TStudent* student, quint32 source = 0) {
        auto device = std::make_unique<HandDevice>(server->TcpPort(), source);
        EXPECT_TRUE(device->connected);
        bool bound = false;
        for (int i = 0; i < 3000 && !bound; ++i) {
            bound = TDmServerTestHooks::BindUser(*server, device->LocalPort(), student);
            if (!bound) usleep(1000);
        }
        EXPECT_TRUE(bound);
        // The frame the thread was waiting for when the user was bound.
        Beat(*device, 0);
        return device;
    }
    static void Beat(HandDevice& device, qint32 sequence) {
        ASSERT_TRUE(device.SendRaw(HeartBeat(sequence)));
        const auto answer = device.Response();
        ASSERT_TRUE(answer) << sequence;
        EXPECT_EQ((*answer)[0], omx3::HEART_BEAT) << sequence;
    }

    TStudent first{QStringLiteral("b1"), QStringLiteral("一"), QString(), 0, QString()};
    TStudent second{QStringLiteral("b2"), QStringLiteral("二"), QString(), 0, QString()};
};

} // namespace

TEST_F(Bounds, ALoginOrAFrameIsDueWithinItsBound) {
    constexpr int BoundMs = 1500;
    const TScopedEnv bound("OMX_LOGIN_FRAME_MS", std::to_string(BoundMs));
    Start();
    // What each connection does every tick (0.1 s); whether the host is to close it.
    const std::string trickled = RawDevice::Frame(omx3::GET_MAX, 1, std::string(200, '\0'), 0);
    struct Case {
        const char* name;
        TStudent* signedIn;
        std::function<void(HandDevice&, int tick)> act;
        bool closed;
    };
    const auto silent = [](HandDevice&, int) {};
    const auto beats = [](HandDevice& d, int tick) {
        if (tick % 3 == 0) d.SendRaw(HeartBeat(tick));
    };
    const auto trickles = [&trickled](HandDevice& d, int tick) {
        if (std::size_t(tick) < trickled.size()) d.SendRaw(trickled.substr(std::size_t(tick), 1));
    };
    const auto stopsHalfway = [&trickled](HandDevice& d, int tick) {
        if (tick == 0) d.SendRaw(trickled.substr(0, trickled.size() / 2));
    };
    const Case cases[] = {
        {"silent, never signed in", nullptr, silent, true},
        {"beating, never signed in", nullptr, beats, true},
        {"trickling a frame, never signed in", nullptr, trickles, true},
        {"signed in, silent", &first, silent, false},
        {"signed in, beating", &first, beats, false},
        // Slower than any average rate a bound could ask, but moving: read on.
        {"signed in, trickling a frame", &second, trickles, false},
        {"signed in, stopped halfway through a frame", &second, stopsHalfway, true},
    };
    const Clock::time_point start = Clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    std::vector<std::unique_ptr<HandDevice>> devices;
    std::vector<double> made;
    for (const Case& c : cases) {
        made.push_back(elapsed());
        devices.push_back(c.signedIn ? SignedIn(c.signedIn)
                                     : std::make_unique<HandDevice>(server->TcpPort()));
        ASSERT_TRUE(devices.back()->connected) << c.name;
    }
    std::vector<double> closedAfter(devices.size(), -1);
    // Three bounds long: every connection due to go has gone by then.
    for (int tick = 0; tick < 3 * BoundMs / 100; ++tick) {
        for (std::size_t i = 0; i < devices.size(); ++i) {
            if (closedAfter[i] >= 0) continue;
            if (devices[i]->Closed())
                closedAfter[i] = elapsed();
            else
                cases[i].act(*devices[i], tick);
        }
        usleep(100000);
    }
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (cases[i].closed) {
            EXPECT_GE(closedAfter[i], 0) << cases[i].name << ": never closed";
            // Not before its bound: the never signed in since their accept, the others since
            // the frame began (which was later).
            EXPECT_GE(closedAfter[i] - made[i], BoundMs / 1000.0 - 0.1) << cases[i].name << ": closed early";
        } else {
            EXPECT_LT(closedAfter[i], 0) << cases[i].name << ": closed";
        }
    }
}

TEST_F(Bounds, OneAddressCannotTakeTheLastSlots) {
    // Nobody is closed for want of a login while the address fills its share.
    const TScopedEnv bound("OMX_LOGIN_FRAME_MS", "600000");
    Start();
    std::vector<std::unique_ptr<HandDevice>> crowd;
    for (std::size_t i = 0; i < MaxConnectionsPerAddress; ++i) {
        crowd.push_back(std::make_unique<HandDevice>(server->TcpPort(), Loopback(2)));
        ASSERT_TRUE(crowd.back()->connected) << i;
    }
    WaitConnections(MaxConnectionsPerAddress);
    // The crowd spent the address's burst of new connections too. Each connection below waits
    // until the rate gave it one back, so that the address's share, not its rate, is what
    // refuses or takes it; else the test would depend on how long the crowd took to come.
    const auto rateGivesOne = [] { usleep(useconds_t(2e6 / NewConnectionsPerSecond)); };
    // One more from the same address is closed as it is accepted; a device from another
    // address is served.
    rateGivesOne();
    HandDevice extra(server->TcpPort(), Loopback(2));
    EXPECT_TRUE(extra.ClosedByHost());
    HandDevice other(server->TcpPort(), Loopback(3));
    Beat(other, 1);
    // A slot given back is the address's again. The engine counts the connection gone as its
    // handler returns, the listener a moment later, as its thread ends: a device that comes in
    // between is still refused, so the next one comes once the rate allows.
    crowd.pop_back();
    WaitConnections(MaxConnectionsPerAddress);
    std::unique_ptr<HandDevice> again;
    for (const auto end = Clock::now() + std::chrono::seconds(20); !again && Clock::now() < end;) {
        rateGivesOne();
        auto device = std::make_unique<HandDevice>(server->TcpPort(), Loopback(2));
        if (device->SendRaw(HeartBeat(2)) && device->Response()) again = std::move(device);
    }
    ASSERT_TRUE(again) << "the address's slot did not come back";
    // The address's share and the other's one: nothing counted twice or lost.
    EXPECT_EQ(TDmServerTestHooks::OpenConnections(*server), MaxConnectionsPerAddress + 1);
}

// The group-screen port has the device port's engine and limits: one address cannot take its
// last slots, and a connection that never logs in goes.
TEST_F(Bounds, TheGroupScreenPortHoldsTheSameBounds) {
    const TScopedEnv port("OMX_PORT_1235", "0");
    {
        const TScopedEnv bound("OMX_LOGIN_FRAME_MS", "600000");
        TDmTeamServer team;
        std::vector<std::unique_ptr<HandDevice>> crowd;
        for (std::size_t i = 0; i < MaxConnectionsPerAddress; ++i) {
            crowd.push_back(std::make_unique<HandDevice>(team.ListenPort(), Loopback(8)));
            ASSERT_TRUE(crowd.back()->connected) << i;
        }
        for (int i = 0; i < 3000 && team.OpenConnections() != MaxConnectionsPerAddress; ++i)
            usleep(10000);
        ASSERT_EQ(team.OpenConnections(), MaxConnectionsPerAddress);
        // The crowd spent the address's burst of new connections too: once its rate gave one
        // back, it is its share that refuses the next (as in the device port's case above).
        usleep(useconds_t(2e6 / NewConnectionsPerSecond));
        HandDevice extra(team.ListenPort(), Loopback(8));
        EXPECT_TRUE(extra.ClosedByHost());
        HandDevice other(team.ListenPort(), Loopback(9));
        Beat(other, 1);
    }
    constexpr int BoundMs = 1500;
    const TScopedEnv bound("OMX_LOGIN_FRAME_MS", std::to_string(BoundMs));
    TDmTeamServer team;
    const Clock::time_point start = Clock::now();
    HandDevice silent(team.ListenPort());
    ASSERT_TRUE(silent.connected);
    // Its receive time-out is far longer than the bound: the end comes from the host.
    EXPECT_TRUE(silent.ClosedByHost());
    EXPECT_GE(std::chrono::duration<double>(Clock::now() - start).count(), BoundMs / 1000.0 - 0.1);
}

TEST_F(Bounds, AFloodWaitsBehindItsOwnBudget) {
    Start();
    const auto flooding = SignedIn(&first, Loopback(4));
    const auto quiet = SignedIn(&second, Loopback(5));
    // Far more beats than the burst, all at once, then a quiet device's one beat.
    const int flood = int(FrameBurst) * 3;
    std::string beats;
    for (int i = 0; i < flood; ++i)
        beats += HeartBeat(i);
    ASSERT_TRUE(flooding->SendRaw(beats));
    const Clock::time_point start = Clock::now();
    Beat(*quiet, 1);
    // The quiet device was answered while the flood was still held to its budget: it cannot
    // have had more than its burst and what came back since it started.
    int arrived = 0;
    ASSERT_TRUE(flooding->CountArrived(arrived));
    const double since = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_LE(arrived, int(FrameBurst + FramesPerSecond * since) + 2);
    EXPECT_LT(arrived, flood);
    // None of the flood is lost: every beat is answered in its turn.
    pollfd p{flooding->Socket(), POLLIN, 0};
    const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(60);
    while (arrived < flood && Clock::now() < giveUp) {
        ::poll(&p, 1, 100);
        ASSERT_TRUE(flooding->CountArrived(arrived));
    }
    EXPECT_EQ(arrived, flood);
}

TEST_F(Bounds, DiscoveryAnswersEachSenderAtItsRate) {
    MakeServer();
    OpenCourse(QStringLiteral("abc"), QStringLiteral("abc"));
    // Two senders: one asks many times at once, the other once.
    const auto sender = [](quint32 address) {
        const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(address);
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        return s;
    };
    const int loud = sender(Loopback(6));
    const int other = sender(Loopback(7));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(server->DiscoveryPort());
    const int asked = 40;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < asked; ++i)
        ::sendto(loud, "x", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ::sendto(other, "", 0, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    // The answers that come until none came for waitMs, or until limit came.
    const auto answers = [](int s, int waitMs, int limit) {
        int count = 0;
        char buffer[512];
        pollfd p{s, POLLIN, 0};
        while (count < limit && ::poll(&p, 1, waitMs) == 1 && ::recv(s, buffer, sizeof buffer, 0) > 0)
            ++count;
        return count;
    };
    EXPECT_EQ(answers(other, 5000, 1), 1);
    const int loudAnswers = answers(loud, 500, asked);
    const double since = std::chrono::duration<double>(Clock::now() - start).count();
    // Each answered datagram is as long as the discovery answer; the flood gets its burst and
    // what its rate gave back meanwhile, never one answer per datagram.
    EXPECT_GE(loudAnswers, 1);
    EXPECT_LE(loudAnswers, int(DiscoveryBurst + DiscoveryPerSecond * since) + 1);
    EXPECT_LT(loudAnswers, asked);
    ::close(loud);
    ::close(other);
}
