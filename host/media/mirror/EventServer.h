// The small event listener of a RAOP connection that set up a stream: one TCP port the system
// chooses, one client accepted, and whatever it sends read and dropped.
#pragma once

#include "RecvLogger.h"

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

struct EventServer {
    RecvLogger* logger = nullptr; // the RAOP service's; outlives the server
    sockaddr_storage remoteAddr{};
    socklen_t remoteAddrLen = 0;
    // lock guards running and joined between the RAOP handlers (start, stop) and the thread's
    // check once per pass; it is never held while joining.
    std::mutex lock;
    bool running = false;
    bool joined = true;
    std::thread thread;
    int listener = -1;
    uint16_t port = 0;
    ~EventServer();
};

// remote: "IN IP4 a.b.c.d" or "IN IP6 ..."; null when it does not parse.
std::unique_ptr<EventServer> EventServerCreate(RecvLogger* logger, const char* remote);
// Writes the chosen port to *port once listening; leaves it alone when the socket fails.
void EventServerStart(EventServer* server, uint16_t* port);
void EventServerStop(EventServer* server);
