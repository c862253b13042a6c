// Ports for tests that start servers: the one way tests bind, probe and pick ports.
#pragma once

#include "posix/Fd.h"

#include <QtGlobal>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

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

// The ports the system hands out itself, to a bind to port 0 and to an outgoing connection
// (ip_local_port_range).
inline std::pair<int, int> SystemPickedRange() {
    std::ifstream file("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 0, high = 0;
    if (file >> low >> high && low > 0 && low <= high) return {low, high};
    return {32768, 60999};
}

// A port of that kind that is free now (0 when none could be had), below the range the system
// hands out: a test binds it again later (often after a stop, at once), and a port inside that
// range may be taken in between by any other program's server or connection that let the system
// pick. Below it only an explicit bind takes a port.
inline quint16 FreePort(int type) {
    const int low = SystemPickedRange().first;
    const int first = std::max(10000, low - 20000);
    if (first < low - 1) {
        static std::mt19937 random{std::random_device{}()};
        std::uniform_int_distribution<int> pick(first, low - 1);
        for (int i = 0; i < 1000; ++i) {
            const auto port = quint16(pick(random));
            if (BindAnyAddress(type, port).Valid()) return port;
        }
    }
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
