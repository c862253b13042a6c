#include "TUdpRecvThread.h"

#include "TDmServer.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

TUdpRecvThread::TUdpRecvThread(TDmServer* server) : FServer(server), FStopFd(::eventfd(0, EFD_CLOEXEC)) {
    if (!FStopFd.Valid()) throw std::runtime_error("no event descriptor for the discovery thread");
    omx::platform::TWorkerStart start;
    // The stop descriptor is never read: once written, every poll on it returns.
    start.wake = [fd = FStopFd.Get()] {
        const quint64 one = 1;
        while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    };
    if (!FWorker.Start([this] { Execute(); }, std::move(start)))
        throw std::runtime_error("no thread for discovery");
}

TUdpRecvThread::~TUdpRecvThread() {
    FWorker.Stop();
    FWorker.Join();
}

void TUdpRecvThread::Pause(int ms) const {
    pollfd stop = {FStopFd.Get(), POLLIN, 0};
    ::poll(&stop, 1, ms);
}

bool TUdpRecvThread::FromSelf(quint32 address, quint16 port) const {
    if (port != FServer->DiscoveryPort()) return false;
    if ((address >> 24) == 127 || address == INADDR_ANY) return true;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    bool own = false;
    for (ifaddrs* at = list; at && !own; at = at->ifa_next)
        if (at->ifa_addr && at->ifa_addr->sa_family == AF_INET)
            own = ntohl(reinterpret_cast<const sockaddr_in*>(at->ifa_addr)->sin_addr.s_addr) == address;
    ::freeifaddrs(list);
    return own;
}

void TUdpRecvThread::Execute() {
    const int socket = FServer->FDiscovery->Handle();
    std::vector<char> buffer(4096);
    for (;;) {
        pollfd fds[2] = {{socket, POLLIN, 0}, {FStopFd.Get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno != EINTR) Pause(200);
            continue;
        }
        if (fds[1].revents != 0) return;
        sockaddr_in sender{};
        socklen_t length = sizeof sender;
        // Neither the length nor the content matters: a longer datagram is cut and answered.
        const ssize_t got = ::recvfrom(socket, buffer.data(), buffer.size(), 0,
                                       reinterpret_cast<sockaddr*>(&sender), &length);
        if (got < 0) {
            // A failing socket must not turn this loop into a spin.
            if (errno != EINTR && errno != EAGAIN) Pause(200);
            continue;
        }
        // Answering ourselves would start an endless exchange with our own socket.
        if (sender.sin_family != AF_INET || FromSelf(ntohl(sender.sin_addr.s_addr), ntohs(sender.sin_port)))
            continue;
        // Over its rate a sender gets nothing this time; it asks again, as devices do.
        if (!FRates.Take(ntohl(sender.sin_addr.s_addr))) continue;
        try {
            const std::string datagram = FServer->CurrentDiscoveryDatagram();
            if (datagram.empty()) continue;
            ::sendto(socket, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&sender),
                     sizeof sender);
            ++FAnswered;
        } catch (const std::exception&) {
            // Ends this pass only.
        }
    }
}
