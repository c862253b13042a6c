#include "TcpConnection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace omx::platform {

TTcpConnection::TTcpConnection(Fd socket, int stopFd, const QString& peerIp, quint16 peerPort)
    : FSocket(std::move(socket)), FStopFd(stopFd), FPeerIp(peerIp), FPeerPort(peerPort) {}

TTcpConnection::~TTcpConnection() = default;

void TTcpConnection::Close() {
    FOpen.store(false);
    ::shutdown(FSocket.Get(), SHUT_RDWR);
}

void TTcpConnection::SetWriteTimeout(int ms) {
    const timeval wait{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(FSocket.Get(), SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    const unsigned int user = unsigned(ms);
    ::setsockopt(FSocket.Get(), IPPROTO_TCP, TCP_USER_TIMEOUT, &user, sizeof user);
    const int on = 1;
    ::setsockopt(FSocket.Get(), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    // Probes start after a quiet third of the time-out, three of them a tenth apart.
    const int idle = std::max(1, ms / 3000);
    const int interval = std::max(1, ms / 10000);
    const int count = 3;
    ::setsockopt(FSocket.Get(), IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(FSocket.Get(), IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(FSocket.Get(), IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

bool TTcpConnection::ReadExact(void* data, std::size_t size) {
    auto* at = static_cast<char*>(data);
    while (size > 0) {
        if (!FOpen.load()) return false;
        pollfd fds[2] = {{FSocket.Get(), POLLIN, 0}, {FStopFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            Close();
            return false;
        }
        if (fds[1].revents != 0) return false;
        const ssize_t got = ::recv(FSocket.Get(), at, size, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) {
            Close();
            return false;
        }
        at += got;
        size -= std::size_t(got);
    }
    return true;
}

bool TTcpConnection::WriteAll(const void* data, std::size_t size) {
    const auto* at = static_cast<const char*>(data);
    while (size > 0) {
        if (!FOpen.load()) return false;
        // A blocked send returns with EPIPE once Close shuts the socket, and with EAGAIN when
        // the peer took nothing for the write time-out: either way the connection goes.
        const ssize_t sent = ::send(FSocket.Get(), at, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) {
            Close();
            return false;
        }
        at += sent;
        size -= std::size_t(sent);
    }
    return true;
}

} // namespace omx::platform
