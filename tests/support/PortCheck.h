// Port checks for tests that start servers on fixed or chosen ports.
#pragma once

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Whether a socket of that kind (SOCK_DGRAM, SOCK_STREAM) could bind 0.0.0.0:port right now.
// SO_REUSEADDR lets a TCP port in TIME_WAIT count as free; a live listener or a bound UDP
// socket of the server still holds it.
inline bool PortFree(int type, quint16 port) {
    const int s = ::socket(AF_INET, type, 0);
    if (s < 0) return false;
    const int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port);
    const bool free = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return free;
}
