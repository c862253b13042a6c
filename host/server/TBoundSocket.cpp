#include "TBoundSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::unique_ptr<TBoundSocket> TBoundSocket::Bind(Kind kind, quint16 port, QString* error) {
    const QString what = kind == Udp ? QStringLiteral("UDP") : QStringLiteral("TCP");
    const auto fail = [&] {
        if (error)
            *error = QStringLiteral("无法打开%1端口%2：%3")
                         .arg(what)
                         .arg(port)
                         .arg(omx::platform::ErrnoText(errno));
        return std::unique_ptr<TBoundSocket>();
    };
    omx::platform::Fd socket(::socket(AF_INET, (kind == Udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0));
    const int handle = socket.Get();
    if (handle < 0) return fail();
    if (kind == TcpListen) {
        // A listener restarted right after the host ended must not wait for TIME_WAIT.
        const int on = 1;
        ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (::bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return fail();
    if (kind == TcpListen && ::listen(handle, SOMAXCONN) != 0) return fail();
    socklen_t length = sizeof address;
    if (::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length) != 0) return fail();
    return std::unique_ptr<TBoundSocket>(new TBoundSocket(std::move(socket), ntohs(address.sin_port)));
}
