// The TCP server and its connections over loopback: reads through the connection's buffer
// whatever way the bytes arrive, gathered writes, the cap on connections, the threads' stack
// and their priority.
#include "net/TcpServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using omx::platform::Fd;
using omx::platform::TTcpConnection;
using omx::platform::TTcpServer;
using omx::platform::TTcpServerLimits;

namespace {

// From source (a loopback address, host order) when given.
Fd Connect(quint16 port, quint32 source = 0) {
    Fd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (source) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(source);
        ::bind(s.Get(), reinterpret_cast<sockaddr*>(&from), sizeof from);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(s.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) s.Reset();
    timeval wait{30, 0};
    ::setsockopt(s.Get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return s;
}

bool SendAll(int socket, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        size -= std::size_t(sent);
    }
    return true;
}

std::string ReceiveAll(int socket, std::size_t size) {
    std::string out(size, '\0');
    std::size_t at = 0;
    while (at < size) {
        const ssize_t got = ::recv(socket, out.data() + at, size - at, 0);
        if (got <= 0) break;
        at += std::size_t(got);
    }
    out.resize(at);
    return out;
}

// Whether the server closed the connection within the socket's receive time-out.
bool ClosedByServer(int socket) {
    char byte;
    return ::recv(socket, &byte, 1, 0) == 0;
}

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + i / 251);
    return bytes;
}

std::unique_ptr<TTcpServer> Listen(TTcpServer::TConnectionHandler handler, TTcpServerLimits limits = {}) {
    QString error;
    auto server = TTcpServer::Listen(0, std::move(handler), &error, limits);
    EXPECT_TRUE(server) << error.toStdString();
    return server;
}

// The nice value of this process's thread whose system name is name, read from /proc.
std::optional<int> NiceOfThread(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        if (comm != name) continue;
        std::string stat;
        std::getline(std::ifstream(task.path() / "stat"), stat);
        // After the name in parentheses: state and fifteen more fields, then the nice value.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        for (int i = 0; i < 17; ++i)
            fields >> field;
        return std::stoi(field);
    }
    return std::nullopt;
}

struct ChunkCase {
    const char* name;
    std::size_t chunk; // the sender's pieces; 0: everything in one send
};

class BufferedReads : public ::testing::TestWithParam<ChunkCase> {};

} // namespace

TEST_P(BufferedReads, GiveEveryByteInOrderWhateverTheSendsWere) {
    // Small reads served from the buffer, one larger than the buffer read straight through,
    // and reads that straddle what one recv took: the bytes come back as they were sent.
    const std::vector<std::size_t> reads = {16, 5, 3, 20000, 16, 1, 8191, 2, 16};
    const std::size_t total = std::accumulate(reads.begin(), reads.end(), std::size_t(0));
    const std::string sent = Pattern(total);
    std::mutex lock;
    std::string received;
    auto server = Listen([&](const std::shared_ptr<TTcpConnection>& connection) {
        std::string got;
        for (std::size_t size : reads) {
            std::string part(size, '\0');
            if (!connection->ReadExact(part.data(), size)) break;
            got += part;
        }
        std::lock_guard guard(lock);
        received = got;
        connection->WriteAll("k", 1);
    });
    ASSERT_TRUE(server);
    const Fd client = Connect(server->Port());
    ASSERT_TRUE(client.Valid());
    const std::size_t chunk = GetParam().chunk ? GetParam().chunk : total;
    for (std::size_t at = 0; at < total; at += chunk)
        ASSERT_TRUE(SendAll(client.Get(), sent.data() + at, std::min(chunk, total - at)));
    EXPECT_EQ(ReceiveAll(client.Get(), 1), "k");
    server->Stop();
    std::lock_guard guard(lock);
    EXPECT_EQ(received.size(), total);
    EXPECT_TRUE(received == sent);
}

INSTANTIATE_TEST_SUITE_P(Chunks, BufferedReads,
                         ::testing::Values(ChunkCase{"AllAtOnce", 0}, ChunkCase{"ByteByByte", 1},
                                           ChunkCase{"SevenBytes", 7}, ChunkCase{"AcrossTheBuffer", 8200}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TcpServer, StopWakesEveryReaderThatWaitsWithoutADeadline) {
    // Readers wait in recv itself: the stop must reach a silent connection, one waiting for the
    // rest of a read and one waiting for its first byte alike.
    struct TCase {
        const char* sent;
        std::function<bool(TTcpConnection&)> read;
    };
    const std::vector<TCase> cases = {
        {"", [](TTcpConnection& c) { return c.WaitForData(); }},
        {"",
         [](TTcpConnection& c) {
             char b[4];
             return c.ReadExact(b, sizeof b);
         }},
        {"12",
         [](TTcpConnection& c) {
             char b[4];
             return c.ReadExact(b, sizeof b);
         }},
        {"12",
         [](TTcpConnection& c) {
             std::string b(20000, '\0');
             return c.ReadExact(b.data(), b.size());
         }},
    };
    std::atomic<int> waiting{0};
    std::atomic<int> woken{0};
    std::atomic<std::size_t> next{0};
    auto server = Listen([&](const std::shared_ptr<TTcpConnection>& connection) {
        const TCase& c = cases[next++];
        ++waiting;
        if (!c.read(*connection)) ++woken;
    });
    ASSERT_TRUE(server);
    std::vector<Fd> clients;
    for (const TCase& c : cases) {
        clients.push_back(Connect(server->Port()));
        ASSERT_TRUE(SendAll(clients.back().Get(), c.sent, std::strlen(c.sent)));
        // One at a time, so each connection gets its own case.
        for (int i = 0; i < 3000 && waiting < int(clients.size()); ++i)
            usleep(1000);
    }
    ASSERT_EQ(waiting, int(cases.size()));
    server->Stop();
    EXPECT_EQ(woken, int(cases.size()));
    for (const Fd& client : clients)
        EXPECT_TRUE(ClosedByServer(client.Get()));
}

TEST(TcpServer, ReadDeadlineClosesAConnectionThatStopsMidway) {
    std::atomic<bool> read{true};
    std::atomic<bool> open{true};
    auto server = Listen([&](const std::shared_ptr<TTcpConnection>& connection) {
        connection->SetReadDeadline(TTcpConnection::TClock::now() + std::chrono::milliseconds(300));
        char buffer[16];
        read = connection->ReadExact(buffer, sizeof buffer);
        open = connection->IsConnected();
    });
    ASSERT_TRUE(server);
    const Fd client = Connect(server->Port());
    ASSERT_TRUE(SendAll(client.Get(), "12345", 5));
    EXPECT_TRUE(ClosedByServer(client.Get()));
    server->Stop();
    EXPECT_FALSE(read);
    EXPECT_FALSE(open);
}

TEST(TcpServer, GatheredWriteArrivesWholeAtASlowReader) {
    // Far more than a socket takes at once: the send stops partway through a part, again and again.
    const std::string head = "head-of-twenty-bytes";
    const std::string body = Pattern(8 << 20);
    std::atomic<bool> written{false};
    auto server = Listen([&](const std::shared_ptr<TTcpConnection>& connection) {
        const std::array<std::string_view, 3> parts = {head, std::string_view(), body};
        written = connection->WriteParts(parts);
        char byte;
        connection->ReadExact(&byte, 1);
    });
    ASSERT_TRUE(server);
    const Fd client = Connect(server->Port());
    std::string got;
    std::string piece(4096, '\0');
    while (got.size() < head.size() + body.size()) {
        const ssize_t n = ::recv(client.Get(), piece.data(), piece.size(), 0);
        ASSERT_GT(n, 0);
        got.append(piece.data(), std::size_t(n));
        if (got.size() < (1 << 20)) usleep(200);
    }
    EXPECT_TRUE(got == head + body);
    ASSERT_TRUE(SendAll(client.Get(), "x", 1));
    server->Stop();
    EXPECT_TRUE(written);
}

TEST(TcpServer, RefusesConnectionsBeyondTheCapAndTakesNewOnesOnceOneEnded) {
    // Each connection holds its thread until its peer closes; its thread reports its stack.
    constexpr std::size_t Stack = 192 * 1024;
    std::mutex lock;
    std::condition_variable changed;
    int serving = 0;
    std::vector<std::size_t> stacks;
    auto server = Listen(
        [&](const std::shared_ptr<TTcpConnection>& connection) {
            pthread_attr_t attributes;
            std::size_t stack = 0;
            if (::pthread_getattr_np(::pthread_self(), &attributes) == 0) {
                ::pthread_attr_getstacksize(&attributes, &stack);
                ::pthread_attr_destroy(&attributes);
            }
            {
                std::lock_guard guard(lock);
                ++serving;
                stacks.push_back(stack);
            }
            changed.notify_all();
            connection->WriteAll("k", 1);
            char byte;
            while (connection->ReadExact(&byte, 1)) {
            }
            std::lock_guard guard(lock);
            --serving;
            changed.notify_all();
        },
        TTcpServerLimits{3, Stack});
    ASSERT_TRUE(server);
    std::vector<Fd> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(Connect(server->Port()));
        ASSERT_EQ(ReceiveAll(clients.back().Get(), 1), "k") << i;
    }
    const Fd refused = Connect(server->Port());
    ASSERT_TRUE(refused.Valid());
    EXPECT_TRUE(ClosedByServer(refused.Get()));

    clients.front().Reset();
    {
        std::unique_lock guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(30), [&] { return serving == 2; }));
    }
    // The ended connection's thread is counted until it has returned: a device may need a retry.
    bool taken = false;
    Fd later;
    for (int attempt = 0; attempt < 200 && !taken; ++attempt) {
        later = Connect(server->Port());
        taken = ReceiveAll(later.Get(), 1) == "k";
        if (!taken) usleep(50000);
    }
    EXPECT_TRUE(taken);
    server->Stop();
    std::lock_guard guard(lock);
    ASSERT_EQ(stacks.size(), 4u);
    for (std::size_t stack : stacks)
        EXPECT_EQ(stack, Stack);
}

TEST(TcpServer, OneAddressTakesNoMoreThanItsShare) {
    // Each connection says "k" and is served until its client goes.
    std::unique_ptr<TTcpServer> server = TTcpServer::Listen(
        0,
        [](const std::shared_ptr<TTcpConnection>& connection) {
            connection->WriteAll("k", 1);
            char byte;
            while (connection->ReadExact(&byte, 1)) {
            }
        },
        nullptr, TTcpServerLimits{4, 0, 2});
    ASSERT_TRUE(server);
    constexpr quint32 crowd = (127u << 24) | 2;
    constexpr quint32 other = (127u << 24) | 3;
    std::vector<Fd> held;
    for (int i = 0; i < 2; ++i) {
        held.push_back(Connect(server->Port(), crowd));
        ASSERT_EQ(ReceiveAll(held.back().Get(), 1), "k") << i;
    }
    // Beyond its share the address is closed at once, though the cap has room: another
    // address is served.
    const Fd refused = Connect(server->Port(), crowd);
    ASSERT_TRUE(refused.Valid());
    EXPECT_TRUE(ClosedByServer(refused.Get()));
    Fd served = Connect(server->Port(), other);
    EXPECT_EQ(ReceiveAll(served.Get(), 1), "k");
    // A share given back is the address's again once its thread has returned.
    held.front().Reset();
    bool taken = false;
    Fd later;
    for (int attempt = 0; attempt < 200 && !taken; ++attempt) {
        later = Connect(server->Port(), crowd);
        taken = ReceiveAll(later.Get(), 1) == "k";
        if (!taken) usleep(50000);
    }
    EXPECT_TRUE(taken);
}

TEST(TcpServer, AnAddressThatReconnectsInALoopIsHeldToItsRate) {
    // A burst of 3 and one more every 5 s: none comes back while the burst is spent.
    constexpr int Burst = 3;
    std::unique_ptr<TTcpServer> server = TTcpServer::Listen(
        0,
        [](const std::shared_ptr<TTcpConnection>& connection) {
            connection->WriteAll("k", 1);
            char byte;
            while (connection->ReadExact(&byte, 1)) {
            }
        },
        nullptr, TTcpServerLimits{0, 0, 0, 0.2, double(Burst)});
    ASSERT_TRUE(server);
    constexpr quint32 loop = (127u << 24) | 4;
    constexpr quint32 other = (127u << 24) | 5;
    // Each connection closed before the next, as a client reconnecting in a loop does: what
    // it holds does not count, only how many it opened.
    for (int i = 0; i < Burst; ++i) {
        Fd client = Connect(server->Port(), loop);
        EXPECT_EQ(ReceiveAll(client.Get(), 1), "k") << i;
    }
    // The next is closed as it is accepted, and the address is held back until its rate gives
    // it one again: its next connection request goes unanswered, and its system asks again.
    Fd refused = Connect(server->Port(), loop);
    ASSERT_TRUE(refused.Valid());
    EXPECT_TRUE(ClosedByServer(refused.Get()));
    Fd held(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(loop);
    ASSERT_EQ(::bind(held.Get(), reinterpret_cast<const sockaddr*>(&from), sizeof from), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(server->Port());
    ASSERT_NE(::connect(held.Get(), reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    ASSERT_EQ(errno, EINPROGRESS);
    pollfd waiting{held.Get(), POLLOUT, 0};
    EXPECT_EQ(::poll(&waiting, 1, 200), 0) << "the held back address was answered";
    // Another address opens its own burst meanwhile.
    for (int i = 0; i < Burst; ++i) {
        Fd client = Connect(server->Port(), other);
        EXPECT_EQ(ReceiveAll(client.Get(), 1), "k") << i;
    }
    // Once the hold is over, a retry of the held request gets through and is served.
    ASSERT_EQ(::poll(&waiting, 1, 60000), 1) << "the held back address never got in";
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(held.Get(), SOL_SOCKET, SO_ERROR, &error, &length);
    ASSERT_EQ(error, 0) << std::strerror(error);
    pollfd greeting{held.Get(), POLLIN, 0};
    ASSERT_EQ(::poll(&greeting, 1, 30000), 1);
    char byte = 0;
    EXPECT_EQ(::recv(held.Get(), &byte, 1, 0), 1);
    EXPECT_EQ(byte, 'k');
}

TEST(TcpServer, ConnectionsRunAtTheOwnersPriorityOrTheNicerOneAskedAndTheAcceptBelowIt) {
    // A thread inherits its starter's nice value and could not take it back: the accept
    // thread's is raised, the connections' only by what the owner asked.
    const int own = ::getpriority(PRIO_PROCESS, ::gettid());
    for (const int nicer : {0, 5}) {
        SCOPED_TRACE(nicer);
        std::mutex lock;
        std::optional<int> served;
        std::string name(16, '\0');
        TTcpServerLimits limits;
        limits.threadNice = nicer;
        auto server = Listen(
            [&](const std::shared_ptr<TTcpConnection>& connection) {
                {
                    std::lock_guard guard(lock);
                    served = ::getpriority(PRIO_PROCESS, ::gettid());
                    ::pthread_getname_np(::pthread_self(), name.data(), name.size());
                }
                connection->WriteAll("k", 1);
            },
            limits);
        ASSERT_TRUE(server);
        Fd client = Connect(server->Port());
        ASSERT_EQ(ReceiveAll(client.Get(), 1), "k");
        {
            std::lock_guard guard(lock);
            ASSERT_TRUE(served);
            EXPECT_EQ(*served, std::min(own + nicer, 19));
            EXPECT_STREQ(name.c_str(), "127.0.0.1");
        }
        // The accept thread lowers itself as it begins, before it takes a connection.
        const std::optional<int> accept = NiceOfThread("accept :" + std::to_string(server->Port()));
        ASSERT_TRUE(accept);
        EXPECT_EQ(*accept, std::min(own + 10, 19));
    }
}

namespace {

// Says "k" once served; each "s" from the peer marks the connection signed in, answered "s".
void SignInOnRequest(const std::shared_ptr<TTcpConnection>& connection) {
    connection->WriteAll("k", 1);
    char byte;
    while (connection->ReadExact(&byte, 1))
        if (byte == 's') {
            connection->MarkSignedIn();
            connection->WriteAll("s", 1);
        }
}

// Whether the connection is still open, read without waiting (nothing more is due on it).
bool StillOpen(int socket) {
    char byte;
    return ::recv(socket, &byte, 1, MSG_DONTWAIT) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

constexpr quint32 Address(quint32 last) {
    return (127u << 24) | (7u << 16) | last;
}

} // namespace

TEST(TcpServer, AtTheCapAConnectionWithoutALoginGivesWayToANewcomer) {
    struct THolder {
        quint32 address;
        bool signedIn;
    };
    struct TCase {
        const char* name;
        std::vector<THolder> holders; // in the order they came, filling the cap
        quint32 newcomer;
        std::chrono::milliseconds after; // the age from which a connection gives way
        int shut;                        // the holder that goes; -1: the newcomer is refused
    };
    constexpr auto Soon = std::chrono::milliseconds(1);
    constexpr auto Never = std::chrono::minutes(10);
    const std::vector<TCase> cases = {
        {"the oldest of all", {{1, false}, {1, false}, {2, false}, {2, false}}, 3, Soon, 0},
        {"the newcomer's address's oldest first",
         {{1, false}, {2, false}, {2, false}, {1, false}},
         2,
         Soon,
         1},
        {"never a signed-in one", {{1, true}, {1, true}, {2, false}, {2, true}}, 1, Soon, 2},
        {"nobody without a login", {{1, true}, {2, true}, {2, true}, {3, true}}, 4, Soon, -1},
        {"nobody old enough", {{1, false}, {1, false}, {2, false}, {2, false}}, 3, Never, -1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = Listen(SignInOnRequest,
                             TTcpServerLimits{.maxConnections = c.holders.size(), .giveWayAfter = c.after});
        ASSERT_TRUE(server);
        std::vector<Fd> holders;
        for (const THolder& holder : c.holders) {
            holders.push_back(Connect(server->Port(), Address(holder.address)));
            ASSERT_EQ(ReceiveAll(holders.back().Get(), 1), "k");
            if (!holder.signedIn) continue;
            ASSERT_TRUE(SendAll(holders.back().Get(), "s", 1));
            ASSERT_EQ(ReceiveAll(holders.back().Get(), 1), "s");
        }
        // Only age makes a connection give way: the last holder is old enough once this passed.
        if (c.after == Soon) usleep(5000);
        const Fd newcomer = Connect(server->Port(), Address(c.newcomer));
        ASSERT_TRUE(newcomer.Valid());
        if (c.shut < 0) {
            EXPECT_TRUE(ClosedByServer(newcomer.Get()));
        } else {
            EXPECT_EQ(ReceiveAll(newcomer.Get(), 1), "k");
            EXPECT_TRUE(ClosedByServer(holders[std::size_t(c.shut)].Get()));
        }
        for (std::size_t i = 0; i < holders.size(); ++i)
            if (int(i) != c.shut) {
                EXPECT_TRUE(StillOpen(holders[i].Get())) << "holder " << i;
            }
        server->Stop();
    }
}

TEST(TcpServer, AnAddressWhoseDevicesSignInIsNotShutOutByOneThatLoops) {
    // A classroom behind one address, one device of which reconnects in a loop and never
    // signs in, spending the address's rate: the others, rejoining at once, get in as their
    // logins give the rate back, far sooner than the rate alone would let them.
    constexpr double Rate = 0.2;
    constexpr double Burst = 10;
    constexpr int Rejoining = 10;
    struct TCase {
        const char* name;
        int loops; // connections the looping device opened and closed before the others came
    };
    for (const TCase& c : {TCase{"nobody loops", 0}, TCase{"one device loops", 50}}) {
        SCOPED_TRACE(c.name);
        auto server = Listen(SignInOnRequest, TTcpServerLimits{.newPerSecond = Rate, .newBurst = Burst});
        ASSERT_TRUE(server);
        const quint32 nat = Address(20);
        const auto start = std::chrono::steady_clock::now();
        // One device of the address signs in: the address is one whose devices do.
        {
            const Fd first = Connect(server->Port(), nat);
            ASSERT_EQ(ReceiveAll(first.Get(), 1), "k");
            ASSERT_TRUE(SendAll(first.Get(), "s", 1));
            ASSERT_EQ(ReceiveAll(first.Get(), 1), "s");
        }
        for (int i = 0; i < c.loops; ++i) {
            const Fd looped = Connect(server->Port(), nat);
            ASSERT_TRUE(looped.Valid()) << i;
        }
        std::vector<Fd> devices;
        for (int i = 0; i < Rejoining; ++i) {
            devices.push_back(Connect(server->Port(), nat));
            ASSERT_TRUE(devices.back().Valid()) << i;
            ASSERT_TRUE(SendAll(devices.back().Get(), "s", 1));
        }
        int served = 0;
        for (const Fd& device : devices)
            served += ReceiveAll(device.Get(), 2) == "ks";
        EXPECT_EQ(served, Rejoining);
        server->Stop();
        if (c.loops < Burst) continue;
        // The first device, the loops that spent the burst and the devices came in: more than
        // the address's rate alone gave meanwhile (its burst and one each 1/Rate seconds).
        const double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_GT(1 + int(Burst) + served, int(Burst + Rate * since)) << "no sooner than the rate alone";
    }
}
