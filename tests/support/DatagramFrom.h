// Sends a datagram from any loopback source address through one socket, so a test or a bench
// can play thousands of senders without a socket each.
#pragma once

#include <QtGlobal>

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

// One datagram of size bytes to 127.0.0.1:port, from source (host order), without waiting.
inline void SendDatagramFrom(int socket, quint32 source, quint16 port, const void* data = nullptr,
                             std::size_t size = 0) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    iovec part{const_cast<void*>(data), size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr message{};
    message.msg_name = &to;
    message.msg_namelen = sizeof to;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    // The source the datagram leaves from; any address of 127.0.0.0/8 is this host's own.
    info.ipi_spec_dst.s_addr = htonl(source);
    std::memcpy(CMSG_DATA(header), &info, sizeof info);
    ::sendmsg(socket, &message, MSG_DONTWAIT);
}
