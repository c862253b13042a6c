/*
 * Opens an IPv4 socket for a server in one pass: create, bind, listen for TCP, then ask the kernel
 * which port it got. Any step that fails returns an invalid Fd through one shared exit.
 */
#include "BoundSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

namespace omx::platform {

Fd BindServerSocket(TBindKind kind, quint16 port, quint16* boundPort, QString* error) {
    const bool tcp = kind == TBindKind::TcpListen;
    // Reads errno when called, so it must directly follow the failed call, before anything else
    // can change errno.
    const auto fail = [&] {
        if (error)
            *error = QStringLiteral("无法打开%1端口%2：%3")
                         .arg(tcp ? QStringLiteral("TCP") : QStringLiteral("UDP"))
                         .arg(port)
                         .arg(ErrnoText(errno));
        return Fd();
    };
    Fd socket(::socket(AF_INET, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0));
    if (!socket.Valid()) return fail();
    if (tcp) {
        // A server restarted right after the previous one ended must not wait for TIME_WAIT.
        const int on = 1;
        ::setsockopt(socket.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return fail();
    if (tcp && ::listen(socket.Get(), SOMAXCONN) != 0) return fail();
    socklen_t length = sizeof address;
    // Overwrites address with the bound one, so a request for port 0 reports the port the kernel
    // chose.
    if (::getsockname(socket.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return fail();
    if (boundPort) *boundPort = ntohs(address.sin_port);
    return socket;
}

} // namespace omx::platform
