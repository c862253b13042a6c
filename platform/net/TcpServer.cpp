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

// Whether the peer of an accepted socket that nothing has read yet has closed or reset it.
bool PeerGone(const Fd& socket) {
    char byte;
    const ssize_t peeked = ::recv(socket.Get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

} // namespace

std::unique_ptr<TTcpServer> TTcpServer::Listen(quint16 port, TConnectionHandler handler, QString* error,
                                               TTcpServerLimits limits) {
    quint16 bound = 0;
    Fd listener = BindServerSocket(TBindKind::TcpListen, port, &bound, error);
    if (!listener.Valid()) return nullptr;
    Fd stopFd(::eventfd(0, EFD_CLOEXEC));
    Fd wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!stopFd.Valid() || !wakeFd.Valid()) {
        if (error) *error = QStringLiteral("无法打开TCP端口%1：%2").arg(port).arg(ErrnoText(errno));
        return nullptr;
    }
    std::unique_ptr<TTcpServer> server(new TTcpServer(std::move(listener), std::move(stopFd),
                                                      std::move(wakeFd), bound, std::move(handler), limits));
    // Without either thread nothing would ever be served: no server, and errno says why.
    if (!server->FStartThread.Start([s = server.get()] { s->StartLoop(); }) ||
        !server->FAcceptThread.Start([s = server.get()] { s->AcceptLoop(); })) {
        if (error) *error = QStringLiteral("无法启动TCP端口%1的线程：%2").arg(bound).arg(ErrnoText(errno));
        return nullptr;
    }
    return server;
}

TTcpServer::TTcpServer(Fd listener, Fd stopFd, Fd wakeFd, quint16 port, TConnectionHandler handler,
                       TTcpServerLimits limits)
    : FListener(std::move(listener)), FStopFd(std::move(stopFd)), FPort(port), FHandler(std::move(handler)),
      FLimits(limits), FWakeFd(std::move(wakeFd)), FAcceptThread(QStringLiteral("accept :%1").arg(port)),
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
    FParked.clear();
    FParkedCount = 0;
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
            if (connection->givingWay) --FGivingWay;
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
    case GaveWay:
        qCWarning(lcNet) << "shut" << refusals.count << "connections without a login at the cap of"
                         << FLimits.maxConnections << "for newcomers, the last for one from" << text;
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
        pollfd fds[3] = {
            {FListener.Get(), POLLIN, 0}, {FStopFd.Get(), POLLIN, 0}, {FWakeFd.Get(), POLLIN, 0}};
        const int held = ReleaseHeld();
        const int parked = ServeParked();
        const int timeout = held < 0 ? parked : parked < 0 ? held : std::min(held, parked);
        const int ready = ::poll(fds, 3, timeout);
        if (ready == 0) continue;
        if (ready < 0) {
            if (errno != EINTR) Pause(100);
            continue;
        }
        if (fds[1].revents != 0) return;
        if (fds[2].revents != 0) {
            // Read first: a login that lands after the list was taken writes again.
            quint64 count = 0;
            while (::read(FWakeFd.Get(), &count, sizeof count) < 0 && errno == EINTR) {
            }
            TakeSignedIn();
        }
        if (fds[0].revents == 0) continue;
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
        // sockets close as they go out of scope. Behind the ones that wait, a newcomer of the
        // same address waits too, so they go in the order they came.
        std::chrono::nanoseconds wait{};
        if (FParked.contains(address) || !TakeArrival(address, wait)) {
            if (Park(socket, peer, address)) continue;
            Refused(TooFast, address);
            if (wait.count() > 0 && FHeldBack.size() < MaxHeldBack &&
                FHeldBack.try_emplace(address, std::chrono::steady_clock::now() + wait).second)
                FilterHeld();
            continue;
        }
        Admit(std::move(socket), peer);
    }
}

void TTcpServer::Admit(Fd socket, const sockaddr_in& peer) {
    const quint32 address = ntohl(peer.sin_addr.s_addr);
    ReapFinished();
    std::lock_guard lock(FConnectionsLock);
    // One address first: however many it opens, the last slots stay for the others.
    std::size_t& fromAddress = FPerAddress[address];
    if (FLimits.maxPerAddress && fromAddress >= FLimits.maxPerAddress) {
        Refused(AddressFull, address);
        return;
    }
    if (fromAddress == 0) FPerAddress.erase(address);
    if (FLimits.maxConnections && FConnections.size() - FGivingWay >= FLimits.maxConnections) {
        // Connections without a login cannot keep the door shut: the newcomer takes the place
        // of one (its thread sees the shut socket and ends itself).
        TConnection* victim = GiveWayTo(address);
        if (!victim) {
            Refused(AtCap, address);
            return;
        }
        victim->givingWay = true;
        ++FGivingWay;
        victim->connection->Close();
        Refused(GaveWay, address);
    }
    const int on = 1;
    ::setsockopt(socket.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    TConnection& connection = FConnections.emplace_back(QString::fromLatin1(text));
    connection.connection = std::make_shared<TTcpConnection>(std::move(socket), FStopFd.Get(),
                                                             QString::fromLatin1(text), ntohs(peer.sin_port));
    connection.connection->OnSignedIn([this, address] { SignedInFrom(address); });
    connection.address = address;
    connection.admitted = std::chrono::steady_clock::now();
    ++FPerAddress[address];
    FToStart.push_back(&connection);
    FStartWake.notify_one();
}

TTcpServer::TConnection* TTcpServer::GiveWayTo(quint32 address) {
    if (FLimits.giveWayAfter.count() <= 0) return nullptr;
    // Records are in the order they were admitted: the oldest come first.
    const auto due = std::chrono::steady_clock::now() - FLimits.giveWayAfter;
    TConnection* oldest = nullptr;
    for (TConnection& connection : FConnections) {
        if (connection.admitted > due) break;
        if (connection.done || connection.givingWay || connection.connection->SignedIn()) continue;
        if (connection.address == address) return &connection;
        if (!oldest) oldest = &connection;
    }
    return oldest;
}

void TTcpServer::SignedInFrom(quint32 address) {
    {
        std::lock_guard lock(FConnectionsLock);
        FSignedIn.push_back(address);
    }
    const quint64 one = 1;
    while (::write(FWakeFd.Get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void TTcpServer::TakeSignedIn() {
    std::vector<quint32> addresses;
    {
        std::lock_guard lock(FConnectionsLock);
        addresses.swap(FSignedIn);
    }
    if (addresses.empty()) return;
    const auto now = std::chrono::steady_clock::now();
    if (FProven.size() > 4 * FLimits.maxConnections + 64)
        std::erase_if(FProven, [now](const auto& entry) { return now - entry.second >= ProvenFor; });
    bool released = false;
    for (const quint32 address : addresses) {
        FProven[address] = now;
        if (FLimits.newPerSecond <= 0) continue;
        // An address not in the book has its whole burst.
        const auto it = FArrivals.find(address);
        if (it == FArrivals.end()) continue;
        TArrivals& arrivals = it->second;
        Refill(arrivals, now);
        if (arrivals.earned < 1) continue;
        arrivals.earned -= 1;
        arrivals.left = std::min(FLimits.newBurst, arrivals.left + 1);
        if (arrivals.left >= 1) released = FHeldBack.erase(address) > 0 || released;
    }
    if (released) FilterHeld();
}

bool TTcpServer::Park(Fd& socket, const sockaddr_in& peer, quint32 address) {
    const auto proven = FProven.find(address);
    if (proven == FProven.end() || std::chrono::steady_clock::now() - proven->second >= ProvenFor)
        return false;
    std::deque<TParked>& queue = FParked[address];
    // A device looping behind the address leaves closed ones behind it: they go first.
    if (queue.size() >= MaxParkedPerAddress || FParkedCount >= MaxParked) {
        const std::size_t before = queue.size();
        std::erase_if(queue, [](const TParked& parked) { return PeerGone(parked.socket); });
        FParkedCount -= before - queue.size();
    }
    if (queue.size() >= MaxParkedPerAddress || FParkedCount >= MaxParked) {
        if (queue.empty()) FParked.erase(address);
        return false;
    }
    queue.push_back({std::move(socket), peer});
    ++FParkedCount;
    return true;
}

int TTcpServer::ServeParked() {
    int next = -1;
    for (auto it = FParked.begin(); it != FParked.end();) {
        std::deque<TParked>& queue = it->second;
        while (!queue.empty()) {
            // A peer that left while it waited takes nothing of its address's rate.
            if (PeerGone(queue.front().socket)) {
                queue.pop_front();
                --FParkedCount;
                continue;
            }
            std::chrono::nanoseconds wait{};
            if (!TakeArrival(it->first, wait)) {
                const int ms = int(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
                next = next < 0 ? ms : std::min(next, ms);
                break;
            }
            TParked parked = std::move(queue.front());
            queue.pop_front();
            --FParkedCount;
            Admit(std::move(parked.socket), parked.peer);
        }
        it = queue.empty() ? FParked.erase(it) : std::next(it);
    }
    return next;
}

void TTcpServer::Refill(TArrivals& arrivals, std::chrono::steady_clock::time_point now) const {
    const double since = std::chrono::duration<double>(now - arrivals.at).count();
    if (since <= 0) return;
    arrivals.left = std::min(FLimits.newBurst, arrivals.left + since * FLimits.newPerSecond);
    arrivals.earned = std::min(FLimits.newBurst, arrivals.earned + since * FLimits.newPerSecond);
    arrivals.at = now;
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
    const auto [it, fresh] =
        FArrivals.try_emplace(address, TArrivals{FLimits.newBurst, FLimits.newBurst, now});
    TArrivals& arrivals = it->second;
    if (!fresh) Refill(arrivals, now);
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
    start.niceIncrement = FLimits.threadNice;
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
    if (record->givingWay) --FGivingWay;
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
