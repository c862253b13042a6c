#include "IoThread.h"

#include "IpcLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>

namespace omx::platform::detail {

bool IoThread::Start(QString* error) {
    std::lock_guard lock(FMutex);
    if (FStarted) return true;
    FWake.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!FWake.Valid()) {
        if (error) *error = QStringLiteral("eventfd: %1").arg(ErrnoText(errno));
        return false;
    }
    std::thread([this] { Loop(); }).detach();
    FStarted = true;
    return true;
}

void IoThread::Wake() {
    const quint64 one = 1;
    [[maybe_unused]] ssize_t w = ::write(FWake.Get(), &one, sizeof one);
}

void IoThread::Listen(Fd listener) {
    {
        std::lock_guard lock(FMutex);
        FListener = std::move(listener);
    }
    Wake();
}

void IoThread::Add(std::shared_ptr<Connection> conn) {
    {
        std::lock_guard lock(FMutex);
        FConnections.push_back(std::move(conn));
    }
    Wake();
}

void IoThread::Loop() {
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<Connection>> conns;
    for (;;) {
        int listenFd;
        {
            std::lock_guard lock(FMutex);
            conns = FConnections;
            listenFd = FListener.Get();
        }
        fds.clear();
        fds.push_back({FWake.Get(), POLLIN, 0});
        fds.push_back({listenFd, POLLIN, 0}); // a negative fd is skipped by poll
        for (const auto& c : conns)
            fds.push_back({c->fd.Get(), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno != EINTR) qCWarning(lcIpc) << "poll:" << ErrnoText(errno);
            continue;
        }
        if (fds[0].revents) {
            quint64 count;
            [[maybe_unused]] ssize_t r = ::read(FWake.Get(), &count, sizeof count);
        }
        if (fds[1].revents) Accept(listenFd);
        for (size_t i = 0; i < conns.size(); ++i) {
            if (fds[i + 2].revents == 0) continue;
            if (!ReadFrom(conns[i])) Drop(conns[i]);
        }
    }
}

void IoThread::Accept(int listenFd) {
    for (;;) {
        Fd fd(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fd.Valid()) return;
        if (!PeerIsSameUser(fd.Get())) {
            qCWarning(lcIpc) << "refused a peer of another user";
            continue;
        }
        auto conn = std::make_shared<Connection>(fd.Release(), false, 0);
        std::lock_guard lock(FMutex);
        FConnections.push_back(conn);
    }
}

bool IoThread::ReadFrom(const std::shared_ptr<Connection>& conn) {
    // Frames that arrived before the end of the stream still count: a peer that posts, or
    // answers, and exits at once has its last words read before the connection goes.
    bool open = true;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(conn->fd.Get(), buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            conn->inbox.append(buf, n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        open = false;
        break;
    }
    while (conn->inbox.size() >= qsizetype(sizeof(Frame))) {
        Frame f;
        std::memcpy(&f, conn->inbox.constData(), sizeof f);
        conn->inbox.remove(0, sizeof f);
        if (f.magic != FrameMagic) {
            qCWarning(lcIpc) << "dropped a connection sending garbage";
            return false;
        }
        if (!FSink.OnFrame(conn, f)) return false;
    }
    return open && !conn->dead;
}

void IoThread::Drop(const std::shared_ptr<Connection>& conn) {
    conn->dead = true;
    ::shutdown(conn->fd.Get(), SHUT_RDWR);
    {
        std::lock_guard lock(FMutex);
        FConnections.erase(std::remove(FConnections.begin(), FConnections.end(), conn), FConnections.end());
    }
    FSink.OnDropped(conn);
}

} // namespace omx::platform::detail
