/*
 * Opens bound sockets, exposes the raw bytes inside a socket address and turns numeric address
 * text into a socket address. The functions share no state. NetOpenSocket stops after the bind, so
 * a TCP socket is not yet listening, and the caller owns the returned descriptor.
 */
#include "NetUtil.h"

#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int NetOpenSocket(uint16_t* port, int ipv6, int udp) {
    const int family = ipv6 ? AF_INET6 : AF_INET;
    const int fd = ::socket(family, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // close may overwrite errno, so the failing step's value is saved around it.
    const auto fail = [fd] {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    };
    // UDP goes without the option: on Linux it can let two sockets share a port, whereas now a
    // taken port fails at bind.
    if (!udp) {
        const int on = 1;
        if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0) return fail();
    }
    sockaddr_storage address{};
    socklen_t length;
    if (ipv6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&address);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_any;
        a->sin6_port = htons(*port);
        length = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&address);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_ANY);
        a->sin_port = htons(*port);
        length = sizeof *a;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) < 0) return fail();
    // getsockname reads length as the room available, so it is reset to the whole storage. With
    // port 0 the system chooses at bind, and only this call tells which; *port changes only on
    // success.
    length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) < 0) return fail();
    *port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                       : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    return fd;
}

// The result points into address and is valid only as long as that is.
const uint8_t* NetAddressBytes(const sockaddr* address, int* length) {
    if (address->sa_family == AF_INET) {
        *length = 4;
        return reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
    }
    if (address->sa_family == AF_INET6) {
        const auto* bytes =
            reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
        static constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        // A mapped address is these 12 bytes followed by the 4 IPv4 bytes, so one peer compares
        // equal over either family.
        if (!std::memcmp(bytes, kMapped, sizeof kMapped)) {
            *length = 4;
            return bytes + 12;
        }
        *length = 16;
        return bytes;
    }
    *length = 0;
    return nullptr;
}

int NetParseAddress(int family, const char* text, sockaddr_storage* destination, int destinationLength) {
    if ((family != AF_INET && family != AF_INET6) || !text || !destination) return -1;
    addrinfo hints{};
    hints.ai_family = family;
    // AI_NUMERICHOST keeps getaddrinfo from looking up names, so a host name fails at once instead
    // of waiting on DNS.
    hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
    addrinfo* result = nullptr;
    if (::getaddrinfo(text, nullptr, &hints, &result) != 0) return -1;
    int copied = -1;
    for (const addrinfo* a = result; a; a = a->ai_next) {
        // An entry too large for the caller's buffer is skipped, and -1 remains if none fits.
        if (a->ai_family != family || static_cast<int>(a->ai_addrlen) > destinationLength) continue;
        std::memcpy(destination, a->ai_addr, a->ai_addrlen);
        copied = static_cast<int>(a->ai_addrlen);
        break;
    }
    ::freeaddrinfo(result);
    return copied;
}
