/*
 * Runs one poll loop over a wake descriptor, the listening socket and the connections. Other
 * threads change the connection list or the listener under FMutex and then write to the eventfd,
 * so the loop comes round and copies both afresh. Readable sockets are emptied into an inbox and
 * cut into frames for the sink, writable ones get their outbox flushed, and a failure of either
 * leads to Drop. The accept counters and the pause belong to the loop's thread and need no lock.
 */
#include "IoThread.h"

#include "IpcLog.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>

namespace omx::platform::detail {

bool IoThread::Start(QString* error) {
    std::lock_guard lock(FMutex);
    // Tested before FStarted, so a thread that ran and was stopped is not reported as running.
    if (FStopped) {
        if (error) *error = QStringLiteral("the process's messaging has ended");
        return false;
    }
    if (FStarted) return true;
    FWake.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!FWake.Valid()) {
        if (error) *error = QStringLiteral("eventfd: %1").arg(ErrnoText(errno));
        return false;
    }
    rlimit limit{};
    // Half the soft limit: 1024 descriptors allow 512 incoming connections, while a limit of 10
    // gives 5 and is raised to 8, the bound for one peer. The tests before the cast keep the value
    // within an int.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur / 2 > INT_MAX)
        FMaxIncoming = INT_MAX;
    else
        FMaxIncoming = std::max(MaxConnectionsPerPeer, int(limit.rlim_cur / 2));
    TWorkerStart start;
    // The loop can sleep in poll with no timeout, so the worker is given a way to interrupt it.
    start.wake = [this] { Wake(); };
    if (!FWorker.Start([this] { Loop(); }, std::move(start))) {
        if (error) *error = QStringLiteral("no I/O thread: %1").arg(ErrnoText(errno));
        return false;
    }
    FStarted = true;
    return true;
}

void IoThread::Stop() {
    {
        std::lock_guard lock(FMutex);
        // Set before the worker is told to stop: an Add that got the lock earlier is in the list
        // Finish copies, and a later one shuts its connection down itself.
        FStopped = true;
    }
    FWorker.Stop();
    FWorker.Join();
}

void IoThread::Wake() {
    const quint64 one = 1;
    // The result can be ignored: a non-blocking eventfd refuses the write when its counter is
    // full, and then it is readable anyway.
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
        if (!FStopped) {
            FConnections.push_back(std::move(conn));
        } else {
            // No thread reads it any more: a send on it fails instead of waiting for a reply.
            conn->dead = true;
            ::shutdown(conn->fd.Get(), SHUT_RDWR);
            return;
        }
    }
    Wake();
}

void IoThread::Loop() {
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<Connection>> conns;
    for (;;) {
        if (FWorker.StopAsked()) {
            Finish();
            return;
        }
        int listenFd;
        {
            std::lock_guard lock(FMutex);
            // A copy, because conns[i] must keep matching fds[i + 2] through the whole pass even
            // when Add or Accept grows the list. The shared pointers also keep the descriptors
            // open meanwhile.
            conns = FConnections;
            listenFd = FListener.Get();
        }
        int timeoutMs = -1;
        if (FAcceptResume) {
            // Rounded up, so with 0.3 ms left poll waits 1 ms and the pause does not end before
            // its time.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*FAcceptResume - Clock::now()).count();
            if (left <= 0) {
                FAcceptResume.reset();
            } else {
                timeoutMs = int(left);
                listenFd = -1; // still readable while peers wait: polling it would spin
            }
        }
        fds.clear();
        fds.push_back({FWake.Get(), POLLIN, 0});
        fds.push_back({listenFd, POLLIN, 0}); // a negative fd is skipped by poll
        for (const auto& c : conns) {
            short events = POLLIN;
            {
                std::lock_guard lock(c->outMutex);
                // POLLOUT is asked for only when bytes wait; an idle socket is nearly always
                // writable and would keep poll from sleeping.
                if (!c->outbox.isEmpty()) events |= POLLOUT;
            }
            fds.push_back({c->fd.Get(), events, 0});
        }
        if (::poll(fds.data(), fds.size(), timeoutMs) < 0) {
            if (errno != EINTR) qCWarning(lcIpc) << "poll:" << ErrnoText(errno);
            continue;
        }
        if (fds[0].revents) {
            quint64 count;
            // Reading sets the counter back to zero, so several wakes become one pass; left
            // unread, it would make every poll return at once.
            [[maybe_unused]] ssize_t r = ::read(FWake.Get(), &count, sizeof count);
        }
        if (fds[1].revents) Accept(listenFd);
        for (size_t i = 0; i < conns.size(); ++i) {
            const short revents = fds[i + 2].revents;
            if (revents == 0) continue;
            bool keep = true;
            if (revents & POLLOUT) keep = Flush(conns[i]);
            // POLLERR and POLLHUP arrive unasked and also go to ReadFrom, where recv collects the
            // last bytes and then meets the end or the error.
            if (keep && (revents & ~POLLOUT)) keep = ReadFrom(conns[i]);
            if (!keep) Drop(conns[i]);
        }
    }
}

void IoThread::Finish() {
    std::vector<std::shared_ptr<Connection>> conns;
    {
        std::lock_guard lock(FMutex);
        conns = FConnections;
    }
    for (const auto& c : conns) {
        // The result does not matter, as the connection is dropped next either way.
        Flush(c);
        Drop(c);
    }
}

void IoThread::PauseAccepting(const QString& why) {
    FAcceptResume = Clock::now() + std::chrono::milliseconds(AcceptPauseMs);
    // Told once a minute at most: at the limit every freed descriptor is taken again at once.
    if (!FToldLimit || Clock::now() - *FToldLimit > std::chrono::minutes(1)) {
        qCWarning(lcIpc) << "out of descriptors, accepting rests:" << why;
        FToldLimit = Clock::now();
    }
}

void IoThread::Accept(int listenFd) {
    for (;;) {
        if (FIncoming >= FMaxIncoming) {
            PauseAccepting(QStringLiteral("%1 connections hold half the descriptors").arg(FIncoming));
            return;
        }
        Fd fd(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fd.Valid()) {
            // Only this one attempt failed; the next peer in the backlog may still be good.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                PauseAccepting(ErrnoText(errno));
            return;
        }
        pid_t pid = 0;
        if (!PeerIsSameUser(fd.Get(), &pid)) {
            qCWarning(lcIpc) << "refused a peer of another user";
            continue;
        }
        int& count = FPerPeer[pid];
        // With a bound of 8 a process's ninth connection is refused. The log tells it once, until
        // Drop sees the last of its connections go and clears the mark.
        if (count >= MaxConnectionsPerPeer) {
            if (FToldPeers.insert(pid).second)
                qCWarning(lcIpc) << "refused more than" << MaxConnectionsPerPeer << "connections from process"
                                 << pid;
            continue;
        }
        ++count;
        ++FIncoming;
        auto conn = std::make_shared<Connection>(fd.Release(), false, 0, pid);
        std::lock_guard lock(FMutex);
        // No Wake is needed here: this is the loop's own thread, and its next pass copies the
        // list.
        FConnections.push_back(conn);
    }
}

bool IoThread::Flush(const std::shared_ptr<Connection>& conn) {
    std::lock_guard lock(conn->outMutex);
    return FlushOutbox(*conn);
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
    // The stream does not keep frame borders. A frame takes 88 bytes, so 200 buffered bytes give
    // two frames and leave 24 in the inbox for the next read.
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
    // Another thread may have marked the connection dead while its frames were being handled.
    return open && !conn->dead;
}

void IoThread::Drop(const std::shared_ptr<Connection>& conn) {
    // Marked before the sink is told: a sender records its pending call first and checks the mark
    // afterwards, so one side always notices the other. The reverse order could leave a call
    // waiting for a reply that cannot come.
    conn->dead = true;
    ::shutdown(conn->fd.Get(), SHUT_RDWR);
    {
        std::lock_guard lock(FMutex);
        FConnections.erase(std::remove(FConnections.begin(), FConnections.end(), conn), FConnections.end());
    }
    if (!conn->outgoing) {
        // Accept counts incoming connections only, so only those are taken off again.
        --FIncoming;
        const auto it = FPerPeer.find(conn->peerPid);
        if (it != FPerPeer.end() && --it->second <= 0) {
            FPerPeer.erase(it);
            FToldPeers.erase(conn->peerPid);
        }
    }
    // Its descriptor goes with the last reference; a peer waiting in the backlog may have it.
    FAcceptResume.reset();
    FSink.OnDropped(conn);
}

} // namespace omx::platform::detail
