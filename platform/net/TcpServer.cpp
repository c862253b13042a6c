#include "TcpServer.h"

#include "BoundSocket.h"
#include "NetLog.h"

#include <arpa/inet.h>
#include <linux/filter.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace omx::platform {

namespace {

// How far below the usual priority the accept thread runs. Every connection a client opens
// costs an accept and, when refused, a close; a client reconnecting in a loop can make as many
// as a core allows. Below the connections' own work, those refusals take the processor only
// when the devices leave it, and still a tenth of a busy core's share, thousands of accepts a
// second, when they do not.
constexpr int AcceptNice = 10;

} // namespace

std::unique_ptr<TTcpServer> TTcpServer::Listen(quint16 port, TConnectionHandler handler, QString* error,
                                               TTcpServerLimits limits) {
    quint16 bound = 0;
    Fd listener = BindServerSocket(TBindKind::TcpListen, port, &bound, error);
    if (!listener.Valid()) return nullptr;
    Fd stopFd(::eventfd(0, EFD_CLOEXEC));
    if (!stopFd.Valid()) {
        if (error) *error = QStringLiteral("无法打开TCP端口%1：%2").arg(port).arg(ErrnoText(errno));
        return nullptr;
    }
    std::unique_ptr<TTcpServer> server(
        new TTcpServer(std::move(listener), std::move(stopFd), bound, std::move(handler), limits));
    // Without either thread nothing would ever be served: no server, and errno says why.
    if (!server->FStartThread.Start([s = server.get()] { s->StartLoop(); }) ||
        !server->FAcceptThread.Start([s = server.get()] { s->AcceptLoop(); })) {
        if (error) *error = QStringLiteral("无法启动TCP端口%1的线程：%2").arg(bound).arg(ErrnoText(errno));
        return nullptr;
    }
    return server;
}

TTcpServer::TTcpServer(Fd listener, Fd stopFd, quint16 port, TConnectionHandler handler,
                       TTcpServerLimits limits)
    : FListener(std::move(listener)), FStopFd(std::move(stopFd)), FPort(port), FHandler(std::move(handler)),
      FLimits(limits), FAcceptThread(QStringLiteral("accept :%1").arg(port)),
      FStartThread(QStringLiteral("start :%1").arg(port)) {}

// The descriptors close after every thread that polls them has been joined.
TTcpServer::~TTcpServer() {
    Stop();
}

void TTcpServer::Stop() {
    if (FStopped) return;
    FStopped = true;
    // The stop descriptor is never read, so it stays readable: every poll on it returns.
    const quint64 one = 1;
    while (::write(FStopFd.Get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
    FAcceptThread.Join();
    {
        std::lock_guard lock(FConnectionsLock);
        FStopping = true;
    }
    FStartWake.notify_all();
    FStartThread.Join();
    // The listener goes first, so a refused connect is what a late device sees.
    ::shutdown(FListener.Get(), SHUT_RDWR);
    std::list<TConnection> connections;
    {
        std::lock_guard lock(FConnectionsLock);
        // Those never started just close with their record.
        FToStart.clear();
        for (auto& connection : FConnections)
            connection.connection->Close();
        connections.splice(connections.end(), FConnections);
    }
    for (auto& connection : connections)
        connection.worker.Join();
}

void TTcpServer::Pause(int ms) const {
    pollfd stop = {FStopFd.Get(), POLLIN, 0};
    ::poll(&stop, 1, ms);
}

void TTcpServer::StartLoop() {
    std::unique_lock lock(FConnectionsLock);
    for (;;) {
        FStartWake.wait(lock, [this] { return FStopping || !FToStart.empty(); });
        if (FStopping) return;
        for (TConnection* connection : FToStart) {
            if (StartConnection(connection)) continue;
            qCWarning(lcNet) << "no thread for a connection from" << connection->connection->PeerIp() << ":"
                             << ErrnoText(errno);
            // Reaped as an ended one; its socket closes with the record.
            connection->done = true;
            const auto from = FPerAddress.find(connection->address);
            if (from != FPerAddress.end() && --from->second == 0) FPerAddress.erase(from);
        }
        FToStart.clear();
    }
}

void TTcpServer::Refused(TRefusal kind, quint32 address) {
    TRefusals& refusals = FRefusals[std::size_t(kind)];
    ++refusals.count;
    const auto now = std::chrono::steady_clock::now();
    if (refusals.logged && now - *refusals.logged < std::chrono::seconds(1)) return;
    char text[INET_ADDRSTRLEN] = {};
    const in_addr peer{htonl(address)};
    ::inet_ntop(AF_INET, &peer, text, sizeof text);
    switch (kind) {
    case TooFast:
        qCWarning(lcNet) << "refused" << refusals.count << "connections opened faster than"
                         << FLimits.newPerSecond << "a second from one address, the last from" << text;
        break;
    case AddressFull:
        qCWarning(lcNet) << "refused" << refusals.count << "connections beyond" << FLimits.maxPerAddress
                         << "from one address, the last from" << text;
        break;
    case AtCap:
        qCWarning(lcNet) << "refused" << refusals.count << "connections beyond the cap of"
                         << FLimits.maxConnections << "the last from" << text;
        break;
    }
    refusals.logged = now;
    refusals.count = 0;
}

int TTcpServer::ReleaseHeld() {
    if (FHeldBack.empty()) return -1;
    const auto now = std::chrono::steady_clock::now();
    const std::size_t before = FHeldBack.size();
    std::optional<std::chrono::steady_clock::time_point> next;
    for (auto it = FHeldBack.begin(); it != FHeldBack.end();) {
        if (it->second <= now) {
            it = FHeldBack.erase(it);
            continue;
        }
        if (!next || it->second < *next) next = it->second;
        ++it;
    }
    if (FHeldBack.size() != before) FilterHeld();
    if (!next) return -1;
    return int(std::chrono::ceil<std::chrono::milliseconds>(*next - now).count());
}

void TTcpServer::FilterHeld() {
    if (FHeldBack.empty()) {
        // The option's value is ignored, but it must be there.
        const int none = 0;
        if (::setsockopt(FListener.Get(), SOL_SOCKET, SO_DETACH_FILTER, &none, sizeof none) != 0)
            qCWarning(lcNet) << "cannot let held back connections in again:" << ErrnoText(errno);
        return;
    }
    // Seen from a TCP socket's filter a packet starts at its TCP header. Only a connection
    // request (SYN without ACK) from a held back address is dropped: the accepted connections
    // inherit the filter, and nothing else they receive is one.
    constexpr quint32 Keep = 0xFFFFFFFF;
    std::vector<sock_filter> code = {
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 13),                       // the TCP flags
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, 0x10, 1, 0),             // ACK: keep
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, 0x02, 1, 0),             // no SYN: keep
        BPF_STMT(BPF_RET | BPF_K, Keep),                              //
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, quint32(SKF_NET_OFF + 12)) // the IPv4 source
    };
    for (const auto& [address, until] : FHeldBack) {
        code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, address, 0, 1));
        code.push_back(BPF_STMT(BPF_RET | BPF_K, 0));
    }
    code.push_back(BPF_STMT(BPF_RET | BPF_K, Keep));
    const sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
    if (::setsockopt(FListener.Get(), SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0)
        qCWarning(lcNet) << "cannot hold back connections opened too fast:" << ErrnoText(errno);
}

void TTcpServer::AcceptLoop() {
    ::setpriority(PRIO_PROCESS, ::gettid(), ::getpriority(PRIO_PROCESS, ::gettid()) + AcceptNice);
    for (;;) {
        pollfd fds[2] = {{FListener.Get(), POLLIN, 0}, {FStopFd.Get(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, ReleaseHeld());
        if (ready == 0) continue;
        if (ready < 0) {
            if (errno != EINTR) Pause(100);
            continue;
        }
        if (fds[1].revents != 0) return;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        Fd socket(::accept4(FListener.Get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC));
        if (!socket.Valid()) {
            // Out of descriptors or memory: wait a little instead of spinning on the listener.
            if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
                qCWarning(lcNet) << "accept failed:" << ErrnoText(errno);
                Pause(100);
            }
            continue;
        }
        const quint32 address = ntohl(peer.sin_addr.s_addr);
        // A client that reconnects as fast as it can costs an accept, not a thread. Refused
        // sockets close as they go out of scope.
        std::chrono::nanoseconds wait{};
        if (!TakeArrival(address, wait)) {
            Refused(TooFast, address);
            if (FHeldBack.size() < MaxHeldBack &&
                FHeldBack.try_emplace(address, std::chrono::steady_clock::now() + wait).second)
                FilterHeld();
            continue;
        }
        ReapFinished();
        std::lock_guard lock(FConnectionsLock);
        // One address first: however many it opens, the last slots stay for the others.
        std::size_t& fromAddress = FPerAddress[address];
        if (FLimits.maxPerAddress && fromAddress >= FLimits.maxPerAddress) {
            Refused(AddressFull, address);
            continue;
        }
        if (fromAddress == 0) FPerAddress.erase(address);
        if (FLimits.maxConnections && FConnections.size() >= FLimits.maxConnections) {
            Refused(AtCap, address);
            continue;
        }
        const int on = 1;
        ::setsockopt(socket.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        TConnection& connection = FConnections.emplace_back(QString::fromLatin1(text));
        connection.connection = std::make_shared<TTcpConnection>(
            std::move(socket), FStopFd.Get(), QString::fromLatin1(text), ntohs(peer.sin_port));
        connection.address = address;
        ++FPerAddress[address];
        FToStart.push_back(&connection);
        FStartWake.notify_one();
    }
}

bool TTcpServer::TakeArrival(quint32 address, std::chrono::nanoseconds& wait) {
    if (FLimits.newPerSecond <= 0) return true;
    const auto now = std::chrono::steady_clock::now();
    // Addresses whose burst came back whole are forgotten once the book grows.
    if (FArrivals.size() > 4 * FLimits.maxConnections + 64)
        for (auto it = FArrivals.begin(); it != FArrivals.end();) {
            const double since = std::chrono::duration<double>(now - it->second.at).count();
            it = it->second.left + since * FLimits.newPerSecond >= FLimits.newBurst ? FArrivals.erase(it)
                                                                                    : std::next(it);
        }
    const auto [it, fresh] = FArrivals.try_emplace(address, TArrivals{FLimits.newBurst, now});
    TArrivals& arrivals = it->second;
    if (!fresh) {
        const double since = std::chrono::duration<double>(now - arrivals.at).count();
        arrivals.left = std::min(FLimits.newBurst, arrivals.left + since * FLimits.newPerSecond);
        arrivals.at = now;
    }
    if (arrivals.left < 1) {
        wait = std::chrono::nanoseconds(qint64((1 - arrivals.left) / FLimits.newPerSecond * 1e9) + 1);
        return false;
    }
    arrivals.left -= 1;
    return true;
}

bool TTcpServer::StartConnection(TConnection* connection) {
    TWorkerStart start;
    start.stack = FLimits.threadStack;
    return connection->worker.Start([this, connection] { RunConnection(connection); }, std::move(start));
}

void TTcpServer::RunConnection(TConnection* record) {
    std::shared_ptr<TTcpConnection> connection;
    {
        // The start thread starts this thread under the lock.
        std::lock_guard lock(FConnectionsLock);
        connection = record->connection;
    }
    try {
        FHandler(connection);
    } catch (const std::exception& e) {
        qCWarning(lcNet) << "connection from" << connection->PeerIp() << "ended by" << e.what();
    } catch (...) {
        qCWarning(lcNet) << "connection from" << connection->PeerIp() << "ended by an unknown failure";
    }
    connection->Close();
    std::lock_guard lock(FConnectionsLock);
    record->done = true;
    // Its slot of the address is free at once, before the accept thread reaps the thread.
    const auto from = FPerAddress.find(record->address);
    if (from != FPerAddress.end() && --from->second == 0) FPerAddress.erase(from);
}

void TTcpServer::ReapFinished() {
    std::list<TConnection> finished;
    {
        std::lock_guard lock(FConnectionsLock);
        for (auto it = FConnections.begin(); it != FConnections.end();) {
            auto next = std::next(it);
            if (it->done) finished.splice(finished.end(), FConnections, it);
            it = next;
        }
    }
    for (auto& connection : finished)
        connection.worker.Join();
}

} // namespace omx::platform
