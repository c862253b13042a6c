#include "TcpServer.h"

#include "BoundSocket.h"
#include "NetLog.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace omx::platform {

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
    server->FAcceptThread.Start([s = server.get()] { s->AcceptLoop(); });
    return server;
}

TTcpServer::TTcpServer(Fd listener, Fd stopFd, quint16 port, TConnectionHandler handler,
                       TTcpServerLimits limits)
    : FListener(std::move(listener)), FStopFd(std::move(stopFd)), FPort(port), FHandler(std::move(handler)),
      FLimits(limits), FAcceptThread(QStringLiteral("tcp accept %1").arg(port)) {}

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
    // The listener goes first, so a refused connect is what a late device sees.
    ::shutdown(FListener.Get(), SHUT_RDWR);
    std::list<TConnectionThread> threads;
    {
        std::lock_guard lock(FWorkersLock);
        for (auto& thread : FWorkers)
            thread.connection->Close();
        threads.splice(threads.end(), FWorkers);
    }
    for (auto& thread : threads)
        thread.worker.Join();
}

void TTcpServer::Pause(int ms) const {
    pollfd stop = {FStopFd.Get(), POLLIN, 0};
    ::poll(&stop, 1, ms);
}

void TTcpServer::AcceptLoop() {
    for (;;) {
        pollfd fds[2] = {{FListener.Get(), POLLIN, 0}, {FStopFd.Get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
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
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        ReapFinished();
        const quint32 address = ntohl(peer.sin_addr.s_addr);
        // A client that reconnects as fast as it can costs an accept, not a thread.
        if (!TakeArrival(address)) {
            if (FLastCrowded != address)
                qCWarning(lcNet) << "refusing connections opened faster than" << FLimits.newPerSecond
                                 << "a second from" << text;
            FLastCrowded = address;
            continue;
        }
        std::lock_guard lock(FWorkersLock);
        // One address first: however many it opens, the last slots stay for the others.
        std::size_t& fromAddress = FPerAddress[address];
        if (FLimits.maxPerAddress && fromAddress >= FLimits.maxPerAddress) {
            if (FLastCrowded != address)
                qCWarning(lcNet) << "refusing connections beyond" << FLimits.maxPerAddress << "from" << text;
            FLastCrowded = address;
            continue;
        }
        if (fromAddress == 0) FPerAddress.erase(address);
        if (FLimits.maxConnections && FWorkers.size() >= FLimits.maxConnections) {
            // Refused before it costs a thread: the socket closes as it goes out of scope.
            if (!FAtCap)
                qCWarning(lcNet) << "refusing connections beyond" << FLimits.maxConnections << "from" << text;
            FAtCap = true;
            continue;
        }
        FAtCap = false;
        const int on = 1;
        ::setsockopt(socket.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        TConnectionThread& thread = FWorkers.emplace_back(QString::fromLatin1(text));
        thread.connection = std::make_shared<TTcpConnection>(std::move(socket), FStopFd.Get(),
                                                             QString::fromLatin1(text), ntohs(peer.sin_port));
        thread.address = address;
        TWorkerStart start;
        start.stack = FLimits.threadStack;
        if (!thread.worker.Start([this, t = &thread] { RunConnection(t); }, std::move(start))) {
            qCWarning(lcNet) << "no thread for a connection from" << text << ":" << ErrnoText(errno);
            FWorkers.pop_back();
            continue;
        }
        ++FPerAddress[address];
        if (FLastCrowded == address) FLastCrowded = 0;
    }
}

bool TTcpServer::TakeArrival(quint32 address) {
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
    if (arrivals.left < 1) return false;
    arrivals.left -= 1;
    return true;
}

void TTcpServer::RunConnection(TConnectionThread* thread) {
    std::shared_ptr<TTcpConnection> connection;
    {
        // The accept thread fills the record under the lock.
        std::lock_guard lock(FWorkersLock);
        connection = thread->connection;
    }
    try {
        FHandler(connection);
    } catch (const std::exception& e) {
        qCWarning(lcNet) << "connection from" << connection->PeerIp() << "ended by" << e.what();
    } catch (...) {
        qCWarning(lcNet) << "connection from" << connection->PeerIp() << "ended by an unknown failure";
    }
    connection->Close();
    std::lock_guard lock(FWorkersLock);
    thread->done = true;
    // Its slot of the address is free at once, before the accept thread reaps the thread.
    const auto from = FPerAddress.find(thread->address);
    if (from != FPerAddress.end() && --from->second == 0) FPerAddress.erase(from);
}

void TTcpServer::ReapFinished() {
    std::list<TConnectionThread> finished;
    {
        std::lock_guard lock(FWorkersLock);
        for (auto it = FWorkers.begin(); it != FWorkers.end();) {
            auto next = std::next(it);
            if (it->done) finished.splice(finished.end(), FWorkers, it);
            it = next;
        }
    }
    for (auto& thread : finished)
        thread.worker.Join();
}

} // namespace omx::platform
