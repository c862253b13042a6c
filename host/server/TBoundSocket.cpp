/*
 * Binds the socket and keeps the port it really got, which differs from the one asked for when
 * that was 0.
 */
#include "TBoundSocket.h"

#include "net/BoundSocket.h"

std::unique_ptr<TBoundSocket> TBoundSocket::Bind(Kind kind, quint16 port, QString* error) {
    using omx::platform::TBindKind;
    quint16 bound = 0;
    omx::platform::Fd socket = omx::platform::BindServerSocket(
        kind == Udp ? TBindKind::Udp : TBindKind::TcpListen, port, &bound, error);
    if (!socket.Valid()) return nullptr;
    return std::unique_ptr<TBoundSocket>(new TBoundSocket(std::move(socket), bound));
}
