#include "TcpServer.h"

#include "NetLog.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace omx::platform {

std::unique_ptr<TTcpServer> TTcpServer::Listen(quint16 port, TConnectionHandler handler, QString* error) {
    const auto fail = [&](int listener, int stopFd) {
        const int code = errno;
        if (listener >= 0) ::close(listener);
        if (stopFd >= 0) ::close(stopFd);
        if (error)
            *error = QStringLiteral("无法打开TCP端口%1：%2")
                         .arg(port)
                         .arg(QString::fromLocal8Bit(std::strerror(code)));
        return std::unique_ptr<TTcpServer>();
    };
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return fail(-1, -1);
    // A lesson started right after the previous one ended must not wait for TIME_WAIT.
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, SOMAXCONN) != 0)
        return fail(listener, -1);
    socklen_t length = sizeof address;
    if (::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return fail(listener, -1);
    const int stopFd = ::eventfd(0, EFD_CLOEXEC);
    if (stopFd < 0) return fail(listener, -1);
    std::unique_ptr<TTcpServer> server(
        new TTcpServer(listener, stopFd, ntohs(address.sin_port), std::move(handler)));
    server->FAcceptThread = std::thread([s = server.get()] { s->AcceptLoop(); });
    return server;
}

TTcpServer::TTcpServer(int listener, int stopFd, quint16 port, TConnectionHandler handler)
    : FListener(listener), FStopFd(stopFd), FPort(port), FHandler(std::move(handler)) {}

TTcpServer::~TTcpServer() {
    Stop();
    ::close(FListener);
    ::close(FStopFd);
}

void TTcpServer::Stop() {
    if (FStopped) return;
    FStopped = true;
    // The stop descriptor is never read, so it stays readable: every poll on it returns.
    const quint64 one = 1;
    while (::write(FStopFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    if (FAcceptThread.joinable()) FAcceptThread.join();
    // The listener goes first, so a refused connect is what a late device sees.
    ::shutdown(FListener, SHUT_RDWR);
    std::list<TWorker> workers;
    {
        std::lock_guard lock(FWorkersLock);
        for (auto& worker : FWorkers)
            worker.connection->Close();
        workers.splice(workers.end(), FWorkers);
    }
    for (auto& worker : workers)
        if (worker.thread.joinable()) worker.thread.join();
}

void TTcpServer::Pause(int ms) const {
    pollfd stop = {FStopFd, POLLIN, 0};
    ::poll(&stop, 1, ms);
}

void TTcpServer::AcceptLoop() {
    for (;;) {
        pollfd fds[2] = {{FListener, POLLIN, 0}, {FStopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno != EINTR) Pause(100);
            continue;
        }
        if (fds[1].revents != 0) return;
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int socket = ::accept4(FListener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (socket < 0) {
            // Out of descriptors or memory: wait a little instead of spinning on the listener.
            if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
                qCWarning(lcNet) << "accept failed:" << std::strerror(errno);
                Pause(100);
            }
            continue;
        }
        const int on = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        auto connection = std::make_shared<TTcpConnection>(socket, FStopFd, QString::fromLatin1(text),
                                                           ntohs(peer.sin_port));
        ReapFinished();
        std::lock_guard lock(FWorkersLock);
        TWorker& worker = FWorkers.emplace_back();
        worker.connection = std::move(connection);
        worker.thread = std::thread([this, w = &worker] { RunWorker(w); });
    }
}

void TTcpServer::RunWorker(TWorker* worker) {
    std::shared_ptr<TTcpConnection> connection;
    {
        // The accept thread fills the record under the lock after starting this thread.
        std::lock_guard lock(FWorkersLock);
        connection = worker->connection;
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
    worker->done = true;
}

void TTcpServer::ReapFinished() {
    std::list<TWorker> finished;
    {
        std::lock_guard lock(FWorkersLock);
        for (auto it = FWorkers.begin(); it != FWorkers.end();) {
            auto next = std::next(it);
            if (it->done) finished.splice(finished.end(), FWorkers, it);
            it = next;
        }
    }
    for (auto& worker : finished)
        worker.thread.join();
}

} // namespace omx::platform
