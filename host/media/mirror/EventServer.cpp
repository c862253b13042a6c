/*
 * Accepts one TCP client on a worker thread and throws away what it sends, until the client leaves
 * or the server is stopped. Create derives the address family from the remote's address, Start
 * opens the port and launches Run, and Stop ends the thread and closes the port. FRunning keeps
 * the thread going, while FJoined says the previous round is fully torn down, which Start requires
 * before it begins another.
 */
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
#include <thread>

bool EventServer::StillRunning() {
    std::lock_guard guard(FLock);
    return FRunning;
}

void EventServer::Run() {
    RecvLog(FLogger, RecvLogLevel::Info, "========Enter TCP RAOP thread========");
    int client = -1;
    bool acceptFailed = false;
    char discard[32768];
    while (StillRunning()) {
        // A failed accept is final for this round: the thread only naps until Stop clears
        // FRunning.
        if (acceptFailed) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        // Once a client is accepted the listener is no longer polled, so a second one is never
        // taken. The 5 ms timeout lets an idle thread notice Stop soon.
        pollfd fd{client >= 0 ? client : FListener, POLLIN, 0};
        const int ready = ::poll(&fd, 1, 5);
        if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
        if (ready < 0) {
            RecvLog(FLogger, RecvLogLevel::Info, "Error in select");
            break;
        }
        if (client < 0) {
            RecvLog(FLogger, RecvLogLevel::Info, "Accepting client");
            client = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
            acceptFailed = client < 0;
            continue;
        }
        const ssize_t n = ::recv(client, discard, sizeof discard, 0);
        if (n == 0) {
            RecvLog(FLogger, RecvLogLevel::Info, "TCP socket closed");
            break;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            RecvLog(FLogger, RecvLogLevel::Info, "Error in recv");
            break;
        }
        RecvLog(FLogger, RecvLogLevel::Debug, "Event port: %zd bytes", n);
    }
    if (client >= 0) ::close(client);
    RecvLog(FLogger, RecvLogLevel::Info, "Exiting TCP RAOP thread");
}

EventServer::~EventServer() {
    Stop();
}

std::unique_ptr<EventServer> EventServer::Create(RecvLogger* logger, const char* remote) {
    const std::optional<std::string> address = SdpConnectionAddress(remote);
    if (!address) return nullptr;
    std::unique_ptr<EventServer> s(new EventServer(logger));
    const int family = address->find(':') != std::string::npos ? AF_INET6 : AF_INET;
    const int length = NetParseAddress(family, address->c_str(), &s->FRemoteAddr, sizeof s->FRemoteAddr);
    if (length <= 0) return nullptr;
    return s;
}

void EventServer::Start(uint16_t* port) {
    std::lock_guard guard(FLock);
    if (FRunning || !FJoined) return;
    uint16_t chosen = 0;
    const int fd = NetOpenSocket(&chosen, FRemoteAddr.ss_family == AF_INET6, 0);
    if (fd < 0 || ::listen(fd, 1) < 0) {
        if (fd >= 0) ::close(fd);
        RecvLog(FLogger, RecvLogLevel::Info, "Initializing sockets failed");
        return;
    }
    FThread = std::make_unique<omx::platform::TWorker>(QStringLiteral("mirror events"));
    FListener = fd;
    // FLock is still held here, so the new thread's first StillRunning waits until FRunning is
    // true below; otherwise Run could end at once.
    if (!FThread->Start([this] { Run(); })) {
        RecvLog(FLogger, RecvLogLevel::Info, "Starting the event thread failed");
        FThread.reset();
        ::close(fd);
        FListener = -1;
        return;
    }
    if (port) *port = chosen;
    FRunning = true;
    FJoined = false;
}

void EventServer::Stop() {
    std::unique_ptr<omx::platform::TWorker> thread;
    {
        std::lock_guard guard(FLock);
        if (!FRunning || FJoined) return;
        FRunning = false;
        thread = std::move(FThread);
    }
    // Joined without FLock, because Run takes it on each pass and would deadlock. The listener is
    // closed only afterwards, when nothing polls it.
    if (thread) thread->Join();
    ::shutdown(FListener, SHUT_RDWR);
    ::close(FListener);
    FListener = -1;
    std::lock_guard guard(FLock);
    // Set last, so a Start arriving during the teardown returns without touching FListener.
    FJoined = true;
}
