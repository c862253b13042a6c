#include "IpcConnections.h"

#include "IoThread.h"
#include "IpcLog.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace omx::platform::detail {

bool PeerIsSameUser(int fd) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::getuid();
}

std::shared_ptr<Connection> Connections::ConnectTo(quint32 serial, const QByteArray& socketPath) {
    std::lock_guard lock(FOutMutex);
    const auto it = FOutgoing.find(serial);
    if (it != FOutgoing.end()) {
        if (!it->second->dead) return it->second;
        FOutgoing.erase(it);
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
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
    if (it != FOutgoing.end() && it->second == conn) FOutgoing.erase(it);
}

void Connections::Kill(const std::shared_ptr<Connection>& conn) {
    // The I/O thread sees the shutdown as an end of stream and drops the connection there.
    conn->dead = true;
    ::shutdown(conn->fd.Get(), SHUT_RDWR);
    FIo.Wake();
}

bool Connections::Write(const std::shared_ptr<Connection>& conn, const Frame& frame) {
    using Clock = std::chrono::steady_clock;
    std::lock_guard lock(conn->writeMutex);
    if (conn->dead) return false;
    const char* data = reinterpret_cast<const char*>(&frame);
    size_t left = sizeof frame;
    const auto deadline = Clock::now() + std::chrono::milliseconds(WriteTimeoutMs);
    while (left > 0) {
        const ssize_t n = ::send(conn->fd.Get(), data, left, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            left -= size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto remaining =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd p{conn->fd.Get(), POLLOUT, 0};
            if (remaining > 0 && ::poll(&p, 1, int(remaining)) >= 0) continue;
        }
        // A half-written frame would corrupt the stream: the connection is finished.
        Kill(conn);
        return false;
    }
    return true;
}

} // namespace omx::platform::detail
