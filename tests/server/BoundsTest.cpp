// What one client may take of the device server: connections per address, a login within the
// bound, a signed-in frame that keeps moving, its own frame budget, and discovery answers per
// sender. Real sockets against the real server; every hostile peer bounded in count and time.
#include "DatagramFrom.h"
#include "DeviceServerFixture.h"

#include "Communal.pb.h"
#include "LessonBiz.pb.h"
#include "TDmTeamServer.h"
#include "TFrameEngine.h"
#include "TRateLimit.h"
#include "TUdpRecvThread.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <iterator>
#include <thread>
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

    // LESSON_LOGIN binds the roster's student of the request's id ("n<index>").
    void LoginsBindTheRoster(int students) {
        for (int i = 0; i < students; ++i)
            roster.push_back(std::make_unique<TStudent>(QStringLiteral("n%1").arg(i), QStringLiteral("学生"),
                                                        QString(), 0, QString()));
        TDmServerTestHooks::SetHandler(
            *server, omx3::LESSON_LOGIN,
            [this](TUserBase*& user, google::protobuf::Message* request, QIODevice*,
                   std::unique_ptr<google::protobuf::Message>&, QStringList&) {
                const std::string& id = static_cast<omx3::LessonLoginReq*>(request)->id();
                user = roster.at(std::size_t(std::stoi(id.substr(1)))).get();
            });
    }
    // A device of source that logs in as student index; its answer is read by LoggedIn.
    std::unique_ptr<HandDevice> LogIn(int index, quint32 source) {
        auto device = std::make_unique<HandDevice>(server->TcpPort(), source);
        omx3::LessonLoginReq login;
        login.set_id("n" + std::to_string(index));
        if (device->connected)
            device->SendRaw(RawDevice::Frame(omx3::LESSON_LOGIN, 1, login.SerializeAsString(), 0));
        return device;
    }
    static bool LoggedIn(HandDevice& device) {
        const auto answer = device.Response();
        return answer && (*answer)[0] == omx3::LESSON_LOGIN + 1 && (*answer)[2] == 0;
    }

    TStudent first{QStringLiteral("b1"), QStringLiteral("一"), QString(), 0, QString()};
    TStudent second{QStringLiteral("b2"), QStringLiteral("二"), QString(), 0, QString()};
    // Outlive the server, which may still have them bound.
    std::vector<std::unique_ptr<TStudent>> roster;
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

TEST(SenderBook, AFullBookForgetsTheSenderHeardFromLongestAgo) {
    // Two senders at most, one answer each and none back within the test's instant.
    TRateBook<int> book(1e-9, 1, 2);
    const auto now = TTokenBucket::TClock::now();
    struct TStep {
        int sender;
        bool answered;
    };
    const TStep steps[] = {
        {1, true},  {2, true}, {1, false}, // both remembered, 1 heard last
        {3, true},                         // the book is full: 2 goes, not the newcomer
        {1, false},                        // 1 is still remembered, its answer spent
        {2, true},                         // 2 was forgotten: a new sender again (3 goes)
        {1, false},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(book.Take(steps[i].sender, now), steps[i].answered) << "step " << i;
        EXPECT_LE(book.Keys(), 2u);
    }
}

TEST_F(Bounds, DiscoveryAnswersANewDeviceWhileASenderCyclesMoreAddressesThanItRemembers) {
    MakeServer();
    OpenCourse(QStringLiteral("abc"), QStringLiteral("abc"));
    const quint16 port = server->DiscoveryPort();
    // One socket sends from every address of 127.9.0.0/16 it names, answers left unread.
    const int cycler = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(cycler, 0);
    constexpr int Addresses = int(DiscoverySenders) + 200;
    std::atomic<bool> stop{false};
    std::atomic<long> sent{0};
    std::thread cycling([&] {
        const auto end = Clock::now() + std::chrono::seconds(60);
        while (!stop && Clock::now() < end)
            for (int i = 0; i < Addresses && !stop; ++i) {
                SendDatagramFrom(cycler, (127u << 24) | (9u << 16) | quint32(i + 1), port);
                ++sent;
            }
    });
    // The book has been filled once over before the device asks.
    for (int i = 0; i < 6000 && sent < 2 * Addresses; ++i)
        usleep(10000);
    const int device = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_addr.s_addr = htonl(Loopback(70));
    ASSERT_EQ(::bind(device, reinterpret_cast<const sockaddr*>(&own), sizeof own), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    // A device asks again now and then until it hears of the lesson.
    bool answered = false;
    for (int ask = 0; ask < 100 && !answered; ++ask) {
        ::sendto(device, "", 0, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        pollfd p{device, POLLIN, 0};
        answered = ::poll(&p, 1, 300) == 1;
    }
    const long cycled = sent;
    stop = true;
    cycling.join();
    ::close(device);
    ::close(cycler);
    EXPECT_TRUE(answered);
    EXPECT_GE(cycled, 2 * Addresses) << "the cycle never filled the book";
}

TEST_F(Bounds, AddressesFillingTheCapCannotKeepANewDeviceOut) {
    // The crowd never logs in and is never closed for it while the test runs; a cap of 48 keeps
    // the test small, a share of 16 lets four addresses fill it.
    const TScopedEnv bound("OMX_LOGIN_FRAME_MS", "600000");
    constexpr std::size_t Cap = 48;
    constexpr std::size_t Share = 16;
    for (const int addresses : {4, 8}) {
        SCOPED_TRACE(std::to_string(addresses) + " addresses");
        MakeServer();
        omx::platform::TTcpServerLimits limits = DeviceServerLimits();
        limits.maxConnections = Cap;
        limits.maxPerAddress = Share;
        TDmServerTestHooks::SetLimits(*server, limits);
        StartListening();
        const auto signedIn = {SignedIn(&first, Loopback(40)), SignedIn(&second, Loopback(41))};
        std::vector<std::unique_ptr<HandDevice>> crowd;
        for (std::size_t i = 0; i < std::size_t(addresses) * Share; ++i)
            crowd.push_back(
                std::make_unique<HandDevice>(server->TcpPort(), Loopback(50 + quint32(i) % addresses)));
        WaitConnections(Cap);
        // A new device tries as a device does, again after each refusal, until it is served.
        std::unique_ptr<HandDevice> newcomer;
        for (const auto end = Clock::now() + std::chrono::seconds(60); !newcomer && Clock::now() < end;) {
            auto device = std::make_unique<HandDevice>(server->TcpPort(), Loopback(60));
            if (device->SendRaw(HeartBeat(1)) && device->Response())
                newcomer = std::move(device);
            else
                usleep(200000);
        }
        EXPECT_TRUE(newcomer) << "the new device never got in";
        // The signed-in devices kept their connections; the crowd gave one up.
        for (const auto& device : signedIn)
            Beat(*device, 2);
        int closed = 0;
        for (const auto& held : crowd)
            closed += held->Closed();
        EXPECT_GE(closed, int(crowd.size() - (Cap - 2)) + 1);
        server->StopServer();
    }
}

TEST_F(Bounds, ADeviceLoopingBehindANatAddressDoesNotKeepTheOthersOut) {
    // A classroom of 60 behind one address: after a blip, 59 rejoin at once while the 60th
    // reconnects in a loop without a login, spending the address's rate. A rate of one a second
    // (the real burst) keeps the test's bound far from what the rate alone would give.
    constexpr int Devices = 60;
    constexpr double Rate = 1;
    const quint32 nat = Loopback(80);
    for (const bool looping : {false, true}) {
        SCOPED_TRACE(looping ? "one device loops" : "nobody loops");
        MakeServer();
        omx::platform::TTcpServerLimits limits = DeviceServerLimits();
        limits.newPerSecond = Rate;
        TDmServerTestHooks::SetLimits(*server, limits);
        roster.clear();
        LoginsBindTheRoster(Devices);
        StartListening();
        const auto start = Clock::now();
        std::vector<std::unique_ptr<HandDevice>> devices;
        for (int i = 0; i < Devices; ++i)
            devices.push_back(LogIn(i, nat));
        for (int i = 0; i < Devices; ++i)
            ASSERT_TRUE(LoggedIn(*devices[std::size_t(i)])) << i;
        // The blip.
        devices.clear();
        std::atomic<bool> stop{false};
        std::atomic<int> loops{0};
        std::thread looper;
        if (looping) {
            looper = std::thread([&] {
                const auto end = Clock::now() + std::chrono::seconds(120);
                while (!stop && Clock::now() < end) {
                    HandDevice once(server->TcpPort(), nat);
                    ++loops;
                }
            });
            // It has spent the address's burst before the others come back.
            for (int i = 0; i < 6000 && loops < int(NewConnectionBurst) + 100; ++i)
                usleep(10000);
        }
        for (int i = 1; i < Devices; ++i)
            devices.push_back(LogIn(i, nat));
        int rejoined = 0;
        for (const auto& device : devices)
            rejoined += LoggedIn(*device);
        stop = true;
        if (looper.joinable()) looper.join();
        EXPECT_EQ(rejoined, Devices - 1);
        if (looping) {
            // The first logins, the loops that spent the burst and the rejoined devices all came
            // in: more than the address's rate alone gave (its burst and one a second since).
            const double since = std::chrono::duration<double>(Clock::now() - start).count();
            EXPECT_GT(Devices + int(NewConnectionBurst) + rejoined, int(NewConnectionBurst + Rate * since))
                << "no sooner than the rate alone";
        }
        devices.clear();
        server->StopServer();
    }
}
