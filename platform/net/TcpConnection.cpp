#include "TcpConnection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace omx::platform {

TTcpConnection::TTcpConnection(Fd socket, int stopFd, const QString& peerIp, quint16 peerPort)
    : FSocket(std::move(socket)), FStopFd(stopFd), FPeerIp(peerIp), FPeerPort(peerPort),
      FBuffer(std::make_unique_for_overwrite<char[]>(ReadBufferSize)) {}

TTcpConnection::~TTcpConnection() = default;

void TTcpConnection::Close() {
    FOpen.store(false);
    ::shutdown(FSocket.Get(), SHUT_RDWR);
}

void TTcpConnection::MarkSignedIn() {
    if (!FSignedIn.exchange(true) && FOnSignedIn) FOnSignedIn();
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

bool TTcpConnection::AwaitReadable() {
    for (;;) {
        if (!FOpen.load()) return false;
        const TClock::time_point now = TClock::now();
        std::optional<TClock::time_point> until = FReadDeadline;
        // A byte arriving restarts the idle time: each wait gets it whole.
        if (FReadIdle && (!until || now + *FReadIdle < *until)) until = now + *FReadIdle;
        int timeout = -1;
        if (until) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - now).count();
            if (left <= 0) {
                Close();
                return false;
            }
            timeout = int(std::min<long long>(left, 1 << 30));
        }
        pollfd fds[2] = {{FSocket.Get(), POLLIN, 0}, {FStopFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            Close();
            return false;
        }
        if (fds[1].revents != 0) return false;
        if (ready > 0) return true;
        // The poll waited until the deadline or for the idle time with no byte.
        if (until && TClock::now() >= *until) {
            Close();
            return false;
        }
    }
}

bool TTcpConnection::Pause(std::chrono::milliseconds ms) {
    const TClock::time_point until = TClock::now() + ms;
    for (;;) {
        if (!FOpen.load()) return false;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - TClock::now()).count();
        if (left <= 0) return true;
        // No POLLIN on the socket: what arrives waits. A shut socket reports POLLHUP anyway.
        pollfd fds[2] = {{FSocket.Get(), 0, 0}, {FStopFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, int(std::min<long long>(left, 1 << 30)));
        if (ready < 0 && errno != EINTR) return false;
        if (ready > 0) return false;
    }
}

bool TTcpConnection::Receive(void* at, std::size_t size, std::size_t& got) {
    for (;;) {
        // Without a deadline the recv itself waits: Close (the server's Stop too) shuts the
        // socket, which wakes it as the stop descriptor would wake a poll, and a request then
        // costs one system call to arrive instead of two.
        if ((FReadDeadline || FReadIdle) && !AwaitReadable()) return false;
        if (!FOpen.load()) return false;
        const ssize_t n = ::recv(FSocket.Get(), at, size, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            Close();
            return false;
        }
        got = std::size_t(n);
        return true;
    }
}

bool TTcpConnection::Fill() {
    std::size_t got = 0;
    if (!Receive(FBuffer.get(), ReadBufferSize, got)) return false;
    FBegin = 0;
    FEnd = got;
    return true;
}

bool TTcpConnection::WaitForData() {
    return FBegin < FEnd || Fill();
}

bool TTcpConnection::ReadExact(void* data, std::size_t size) {
    auto* at = static_cast<char*>(data);
    while (size > 0) {
        if (FBegin < FEnd) {
            const std::size_t n = std::min(size, FEnd - FBegin);
            std::memcpy(at, FBuffer.get() + FBegin, n);
            FBegin += n;
            at += n;
            size -= n;
            continue;
        }
        if (size < ReadBufferSize) {
            if (!Fill()) return false;
            continue;
        }
        // What fills the buffer anyway goes straight where it is wanted.
        std::size_t got = 0;
        if (!Receive(at, size, got)) return false;
        at += got;
        size -= got;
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

bool TTcpConnection::WriteParts(std::span<const std::string_view> parts) {
    std::vector<iovec> pending;
    pending.reserve(parts.size());
    for (const std::string_view part : parts)
        if (!part.empty()) pending.push_back({const_cast<char*>(part.data()), part.size()});
    std::size_t first = 0;
    while (first < pending.size()) {
        if (!FOpen.load()) return false;
        msghdr message{};
        message.msg_iov = pending.data() + first;
        message.msg_iovlen = std::min<std::size_t>(pending.size() - first, IOV_MAX);
        // Fails as WriteAll does: a shut socket or a peer that took nothing for the time-out.
        const ssize_t sent = ::sendmsg(FSocket.Get(), &message, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) {
            Close();
            return false;
        }
        for (std::size_t left = std::size_t(sent); left > 0;) {
            iovec& part = pending[first];
            const std::size_t n = std::min(left, part.iov_len);
            part.iov_base = static_cast<char*>(part.iov_base) + n;
            part.iov_len -= n;
            left -= n;
            if (part.iov_len == 0) ++first;
        }
    }
    return true;
}

} // namespace omx::platform
