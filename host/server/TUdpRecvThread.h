// The discovery thread: answers every datagram to the discovery port with the lesson's
// discovery datagram while a course is open, each sender address at most at its rate (a
// device asks once in a while; anything faster would make the host a reflector). It waits in
// poll on the socket and a stop descriptor; the server stops and joins it when it goes.
#pragma once

#include "TRateLimit.h"
#include "posix/Fd.h"
#include "thread/Worker.h"

#include <QtGlobal>

#include <atomic>

class TDmServer;

// Answers per second to one sender address, with a burst on top; senders remembered at once
// (beyond them the one heard from longest ago is forgotten).
inline constexpr double DiscoveryPerSecond = 4;
inline constexpr double DiscoveryBurst = 4;
inline constexpr std::size_t DiscoverySenders = 4096;

class TUdpRecvThread {
public:
    // Starts running at once on the server's discovery socket.
    explicit TUdpRecvThread(TDmServer* server);
    ~TUdpRecvThread();
    TUdpRecvThread(const TUdpRecvThread&) = delete;
    TUdpRecvThread& operator=(const TUdpRecvThread&) = delete;

    // Datagrams answered so far.
    int Answered() const { return FAnswered.load(); }

private:
    void Execute();
    void Pause(int ms) const;
    // The datagram came from the discovery socket itself (its own address and port).
    bool FromSelf(quint32 address, quint16 port) const;

    TDmServer* const FServer;
    const omx::platform::Fd FStopFd;
    std::atomic<int> FAnswered{0};
    // The discovery thread's own.
    TRateBook<quint32> FRates{DiscoveryPerSecond, DiscoveryBurst, DiscoverySenders};
    omx::platform::TWorker FWorker{QStringLiteral("discovery")};
};
