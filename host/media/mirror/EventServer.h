// The small event listener of a RAOP connection that set up a stream: one TCP port the system
// chooses, one client accepted, and whatever it sends read and dropped.
#pragma once

#include "RecvLogger.h"
#include "thread/Worker.h"

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <mutex>

class EventServer {
public:
    // remote: "IN IP4 a.b.c.d" or "IN IP6 ..."; null when it does not parse.
    static std::unique_ptr<EventServer> Create(RecvLogger* logger, const char* remote);
    ~EventServer();
    EventServer(const EventServer&) = delete;
    EventServer& operator=(const EventServer&) = delete;

    // Writes the chosen port to *port once listening; leaves it alone when the socket fails.
    void Start(uint16_t* port);
    void Stop();

private:
    explicit EventServer(RecvLogger* logger) : FLogger(logger) {}
    bool StillRunning();
    void Run();

    RecvLogger* const FLogger; // the RAOP service's; outlives the server
    sockaddr_storage FRemoteAddr{};
    // FLock guards FRunning and FJoined between the RAOP handlers (start, stop) and the
    // thread's check once per pass; it is never held while joining.
    std::mutex FLock;
    bool FRunning = false;
    bool FJoined = true;
    int FListener = -1;
    // Last: ended before any member it uses goes (the destructor stops it first).
    std::unique_ptr<omx::platform::TWorker> FThread; // a new one for every start
};
