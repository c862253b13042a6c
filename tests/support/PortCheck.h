// Ports for tests that start servers: the one way tests bind, probe and pick ports.
#pragma once

#include "posix/Fd.h"

#include <QtGlobal>

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A socket of that kind (SOCK_DGRAM, SOCK_STREAM) bound to 0.0.0.0:port, port 0 letting the
// system pick; invalid when it cannot bind. With `reuse`, SO_REUSEADDR is set first.
inline omx::platform::Fd BindAnyAddress(int type, quint16 port, bool reuse = false) {
    omx::platform::Fd s(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
    if (!s.Valid()) return s;
    if (reuse) {
        const int on = 1;
        ::setsockopt(s.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port);
    if (::bind(s.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) s.Reset();
    return s;
}

// Whether a socket of that kind could bind 0.0.0.0:port right now. SO_REUSEADDR lets a TCP
// port in TIME_WAIT count as free; a live listener or a bound UDP socket still holds it.
inline bool PortFree(int type, quint16 port) {
    return BindAnyAddress(type, port, true).Valid();
}

// A port of that kind that is free now (0 when none could be had).
inline quint16 FreePort(int type) {
    const omx::platform::Fd s = BindAnyAddress(type, 0);
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (!s.Valid() || ::getsockname(s.Get(), reinterpret_cast<sockaddr*>(&a), &length) != 0) return 0;
    return ntohs(a.sin_port);
}

// For its life, the host's discovery and device ports are left to the system to pick
// (OMX_PORT_9529 and OMX_PORT_1235 = 0), so that parallel runs do not collide.
struct TSystemPickedPorts {
    TSystemPickedPorts() {
        setenv("OMX_PORT_9529", "0", 1);
        setenv("OMX_PORT_1235", "0", 1);
    }
    ~TSystemPickedPorts() {
        unsetenv("OMX_PORT_9529");
        unsetenv("OMX_PORT_1235");
    }
    TSystemPickedPorts(const TSystemPickedPorts&) = delete;
    TSystemPickedPorts& operator=(const TSystemPickedPorts&) = delete;
};
