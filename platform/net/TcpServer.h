// A TCP server with one thread per connection, listening on 0.0.0.0. The accept loop waits in
// poll on its socket plus one stop descriptor (with a time-out only while it holds back an
// address), every connection's reads in recv (in poll on that descriptor too while a read
// deadline runs): nothing polls on a timer, and Stop, which also shuts every connection, wakes
// them all at once.
#pragma once

#include "TcpConnection.h"
#include "thread/Worker.h"

#include <QString>

#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace omx::platform {

// What one server allows, named beside the server that opens it.
struct TTcpServerLimits {
    // Connections served at once; one more is closed as soon as it is accepted. 0: no cap.
    std::size_t maxConnections = 0;
    // The stack of each connection's thread; 0: the system's default (8 MiB of address space
    // each, which a thousand connections do not need).
    std::size_t threadStack = 0;
    // Connections served at once from one peer address, checked before the cap above, so one
    // address never holds more than this of it. 0: no bound.
    std::size_t maxPerAddress = 0;
    // New connections from one peer address per second, with a burst on top; one beyond them
    // is closed as it is accepted, before it costs a thread, and the address's next connection
    // requests go unanswered until its rate allows one again. 0: no bound.
    double newPerSecond = 0;
    double newBurst = 0;
};

class TTcpServer {
public:
    // Runs on the connection's own thread for the whole life of the connection; the connection
    // is closed when it returns. Whatever it throws is dropped with the connection.
    using TConnectionHandler = std::function<void(const std::shared_ptr<TTcpConnection>&)>;

    // Listens on 0.0.0.0:port (0: any free port) with SO_REUSEADDR, so a restart within
    // TIME_WAIT succeeds. Null when the port cannot be opened or the server's threads cannot
    // be started; error then says why.
    static std::unique_ptr<TTcpServer> Listen(quint16 port, TConnectionHandler handler, QString* error,
                                              TTcpServerLimits limits = {});
    ~TTcpServer();
    TTcpServer(const TTcpServer&) = delete;
    TTcpServer& operator=(const TTcpServer&) = delete;

    quint16 Port() const { return FPort; }

    // Closes the listener and shuts every connection, then joins every thread. A handler must
    // therefore never wait for the thread that calls Stop; the host's servers cancel their
    // waits for the UI thread before they stop. Idempotent; the destructor calls it.
    void Stop();

private:
    // One accepted connection and the thread that serves it.
    struct TConnection {
        // Its thread carries the peer's address as its name: one device's thread in a list.
        explicit TConnection(const QString& peer) : worker(peer) {}
        std::shared_ptr<TTcpConnection> connection;
        quint32 address = 0; // the peer's, host order
        bool done = false;   // FConnectionsLock
        TWorker worker;      // last: joined before the rest goes
    };

    TTcpServer(Fd listener, Fd stopFd, quint16 port, TConnectionHandler handler, TTcpServerLimits limits);
    void AcceptLoop();
    // Starts the threads of the connections the accept thread took, until Stop.
    void StartLoop();
    // Starts the connection's thread with the limits' stack; false when no thread could be
    // made. FConnectionsLock held, so the thread reads its record only once it is filled.
    bool StartConnection(TConnection* connection);
    void RunConnection(TConnection* connection);
    void ReapFinished();
    void Pause(int ms) const;

    const Fd FListener;
    const Fd FStopFd; // written once by Stop, never read: every poll on it returns
    const quint16 FPort;
    const TConnectionHandler FHandler;
    const TTcpServerLimits FLimits;
    bool FStopped = false; // only the owner's thread, in Stop
    // Guards FConnections, each record's done field, FToStart, FStopping and FPerAddress. Taken by
    // the accept thread (to add and to reap), by the start thread (to start a thread, which
    // waits for its record until it is released), by each connection's thread as it ends and
    // by Stop. Never held while joining a thread or while running a handler.
    std::mutex FConnectionsLock;
    std::condition_variable FStartWake;
    std::list<TConnection> FConnections;
    std::vector<TConnection*> FToStart; // accepted, their thread not started yet
    bool FStopping = false;
    // Connections not done yet, per peer address.
    std::unordered_map<quint32, std::size_t> FPerAddress;
    // The accept thread's: refusals of each kind since the last line about them, and when that
    // line was written; a client reconnecting in a loop gets a line a second, not one each.
    enum TRefusal { TooFast, AddressFull, AtCap };
    struct TRefusals {
        std::size_t count = 0;
        std::optional<std::chrono::steady_clock::time_point> logged;
    };
    std::array<TRefusals, 3> FRefusals;
    void Refused(TRefusal kind, quint32 address);
    // The accept thread's: each address's new connections left, and when that was counted.
    struct TArrivals {
        double left = 0;
        std::chrono::steady_clock::time_point at;
    };
    std::unordered_map<quint32, TArrivals> FArrivals;
    // Whether address may open one more connection now, counting it when so; else wait says
    // when it may.
    bool TakeArrival(quint32 address, std::chrono::nanoseconds& wait);
    // The accept thread's: addresses whose connections the kernel drops at their first packet
    // until the time given, since they opened them faster than their rate: a client that
    // reconnects in a loop then waits in its own retries instead of costing an accept and a
    // close each time. At most MaxHeldBack (their filter stays well within the kernel's 4,096
    // instructions); the rest are refused at the accept as before.
    static constexpr std::size_t MaxHeldBack = 1024;
    std::unordered_map<quint32, std::chrono::steady_clock::time_point> FHeldBack;
    // Ends the holds that are due; how long until the next is (-1 when none), for poll.
    int ReleaseHeld();
    // Gives the listener a filter that drops the held back addresses' connection requests.
    void FilterHeld();

    // Last, so that they end before anything they use goes (Stop has joined them already).
    TWorker FAcceptThread;
    // Starts the threads of accepted connections: the accept thread runs below the usual
    // priority, which its threads would inherit and could not raise back.
    TWorker FStartThread;
};

} // namespace omx::platform
