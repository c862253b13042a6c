// Socket helpers of the receiver's services on POSIX sockets.
#pragma once

#include <sys/socket.h>

#include <cstdint>

// Kept for the services' start and stop order; nothing needs starting here.
inline int NetStartup() {
    return 0;
}
inline void NetCleanup() {}

// A socket bound to the unspecified address and *port (0: any free port), the bound port
// written back. -1 on failure, with errno left at the failing step's error. TCP sockets get
// SO_REUSEADDR, so a restarted receiver does not wait for TIME_WAIT.
int NetOpenSocket(uint16_t* port, int ipv6, int udp);

// The address bytes inside a socket address: 4 for IPv4 and for an IPv4-mapped IPv6 address,
// 16 for other IPv6; null and length 0 for any other family.
const uint8_t* NetAddressBytes(const sockaddr* address, int* length);

// Resolves a numeric host of that family (AF_INET or AF_INET6) into a socket address copied
// to destination; its length, or -1.
int NetParseAddress(int family, const char* text, sockaddr_storage* destination, int destinationLength);
