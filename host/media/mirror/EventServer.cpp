#include "EventServer.h"

#include "NetUtil.h"
#include "RecvSupport.h"
#include "SdpParser.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

namespace {

bool StillRunning(EventServer* s) {
    std::lock_guard guard(s->lock);
    return s->running;
}

void EventThread(EventServer* s) {
    RecvLog(s->logger, RECV_LOG_INFO, "========Enter TCP RAOP thread========");
    int client = -1;
    bool acceptFailed = false;
    char discard[32768];
    while (StillRunning(s)) {
        if (acceptFailed) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        pollfd fd{client >= 0 ? client : s->listener, POLLIN, 0};
        const int ready = ::poll(&fd, 1, 5);
        if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
        if (ready < 0) {
            RecvLog(s->logger, RECV_LOG_INFO, "Error in select");
            break;
        }
        if (client < 0) {
            RecvLog(s->logger, RECV_LOG_INFO, "Accepting client");
            client = ::accept4(s->listener, nullptr, nullptr, SOCK_CLOEXEC);
            acceptFailed = client < 0;
            continue;
        }
        const ssize_t n = ::recv(client, discard, sizeof discard, 0);
        if (n == 0) {
            RecvLog(s->logger, RECV_LOG_INFO, "TCP socket closed");
            break;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            RecvLog(s->logger, RECV_LOG_INFO, "Error in recv");
            break;
        }
        RecvLog(s->logger, RECV_LOG_DEBUG, "Event port: %zd bytes", n);
    }
    if (client >= 0) ::close(client);
    RecvLog(s->logger, RECV_LOG_INFO, "Exiting TCP RAOP thread");
}

} // namespace

EventServer::~EventServer() {
    EventServerStop(this);
}

std::unique_ptr<EventServer> EventServerCreate(RecvLogger* logger, const char* remote) {
    const std::optional<std::string> address = SdpConnectionAddress(remote);
    if (!address) return nullptr;
    auto s = std::make_unique<EventServer>();
    s->logger = logger;
    const int family = address->find(':') != std::string::npos ? AF_INET6 : AF_INET;
    const int length = NetParseAddress(family, address->c_str(), &s->remoteAddr, sizeof s->remoteAddr);
    if (length <= 0) return nullptr;
    s->remoteAddrLen = static_cast<socklen_t>(length);
    return s;
}

void EventServerStart(EventServer* s, uint16_t* port) {
    std::lock_guard guard(s->lock);
    if (s->running || !s->joined) return;
    uint16_t chosen = 0;
    const int fd = NetOpenSocket(&chosen, s->remoteAddr.ss_family == AF_INET6, 0);
    if (fd < 0 || ::listen(fd, 1) < 0) {
        if (fd >= 0) ::close(fd);
        RecvLog(s->logger, RECV_LOG_INFO, "Initializing sockets failed");
        return;
    }
    s->listener = fd;
    s->port = chosen;
    if (port) *port = chosen;
    s->running = true;
    s->joined = false;
    s->thread = std::thread(EventThread, s);
}

void EventServerStop(EventServer* s) {
    std::thread thread;
    {
        std::lock_guard guard(s->lock);
        if (!s->running || s->joined) return;
        s->running = false;
        thread = std::move(s->thread);
    }
    if (thread.joinable()) thread.join();
    ::shutdown(s->listener, SHUT_RDWR);
    ::close(s->listener);
    s->listener = -1;
    std::lock_guard guard(s->lock);
    s->joined = true;
}
