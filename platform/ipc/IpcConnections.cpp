/*
 * Opens outgoing connections, one for each peer serial, and puts frames on connections of either
 * direction. Write sends from the calling thread while the outbox is empty and leaves the
 * remainder to the I/O thread, which uses the same FlushOutbox. A connection that fails in Write
 * is marked and shut down here, but the I/O thread removes it, and its sink then calls Forget.
 */
#include "IpcConnections.h"

#include "IoThread.h"
#include "IpcLog.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>

namespace omx::platform::detail {

bool PeerIsSameUser(int fd, pid_t* pid) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    // The kernel recorded these credentials when the connection was made; the peer does not send
    // them. A failed query counts as another user.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    if (pid) *pid = cred.pid;
    return cred.uid == ::getuid();
}

bool FlushOutbox(Connection& conn) {
    qsizetype sent = 0;
    while (sent < conn.outbox.size()) {
        const ssize_t n = ::send(conn.fd.Get(), conn.outbox.constData() + sent,
                                 size_t(conn.outbox.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // The bytes already sent are still in the outbox here, so the caller must finish the
        // connection; a retry would repeat them.
        return false;
    }
    conn.outbox.remove(0, sent);
    return true;
}

std::shared_ptr<Connection> Connections::ConnectTo(quint32 serial, const QByteArray& socketPath) {
    std::lock_guard lock(FOutMutex);
    const auto it = FOutgoing.find(serial);
    if (it != FOutgoing.end()) {
        // A dead entry may still be here because the I/O thread has not dropped it yet.
        if (!it->second->dead) return it->second;
        FOutgoing.erase(it);
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Leaves room for the closing zero: with the 108 bytes of Linux, a path of 107 fits and one of
    // 108 is refused.
    if (size_t(socketPath.size()) >= sizeof addr.sun_path) return nullptr;
    std::memcpy(addr.sun_path, socketPath.constData(), size_t(socketPath.size()));
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.Valid()) return nullptr;
    // Non-blocking: a peer whose backlog is full is refused at once instead of stalling us.
    if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return nullptr;
    if (!PeerIsSameUser(fd.Get())) {
        qCWarning(lcIpc) << "refused endpoint of another user:" << socketPath;
        return nullptr;
    }
    auto conn = std::make_shared<Connection>(fd.Release(), true, serial);
    FOutgoing[serial] = conn;
    FIo.Add(conn);
    return conn;
}

void Connections::Forget(const std::shared_ptr<Connection>& conn) {
    if (!conn->outgoing) return;
    std::lock_guard lock(FOutMutex);
    const auto it = FOutgoing.find(conn->peerSerial);
    // Compared by pointer, so the late drop of an old connection leaves its replacement in place.
    if (it != FOutgoing.end() && it->second == conn) FOutgoing.erase(it);
}

void Connections::Kill(const std::shared_ptr<Connection>& conn) {
    // The I/O thread sees the shutdown as an end of stream and drops the connection there.
    conn->dead = true;
    ::shutdown(conn->fd.Get(), SHUT_RDWR);
    FIo.Wake();
}

bool Connections::Write(const std::shared_ptr<Connection>& conn, const Frame& frame) {
    bool queued = false;
    bool wake = false;
    {
        std::lock_guard lock(conn->outMutex);
        if (conn->dead) return false;
        // At 88 bytes a frame, 744 whole frames fit into the 65536 bytes and the next one finishes
        // the connection.
        if (conn->outbox.size() + qsizetype(sizeof frame) > MaxOutboxBytes) {
            qCWarning(lcIpc) << "dropped a peer that does not read what it is sent";
        } else {
            const bool wasEmpty = conn->outbox.isEmpty();
            conn->outbox.append(reinterpret_cast<const char*>(&frame), qsizetype(sizeof frame));
            // Written at once only when nothing waits before it, so frames keep their order.
            queued = !wasEmpty || FlushOutbox(*conn);
            // Only the call that leaves the first bytes behind has to wake the I/O thread, which
            // then polls for POLLOUT; later frames join an outbox it was already woken for.
            wake = queued && wasEmpty && !conn->outbox.isEmpty();
        }
    }
    if (!queued) {
        // A half-written frame would corrupt the stream: the connection is finished.
        Kill(conn);
        return false;
    }
    if (wake) FIo.Wake();
    return true;
}

} // namespace omx::platform::detail
