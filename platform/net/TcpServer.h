// A TCP server with one thread per connection, listening on 0.0.0.0. The accept loop waits in
// poll on its socket plus one stop descriptor (with a time-out only while it holds back an
// address), every connection's reads in recv (in poll on that descriptor too while a read
// deadline runs): nothing polls on a timer, and Stop, which also shuts every connection, wakes
// them all at once.
#pragma once

#include "TcpConnection.h"
#include "thread/Worker.h"

#include <QString>

#include <netinet/in.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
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
    // At the cap, a connection whose peer has not signed in (TTcpConnection::MarkSignedIn) and
    // that is at least this old is shut for a newcomer: the newcomer's address's oldest such
    // one first, else the oldest of all. A signed-in connection never gives way. 0: none does.
    std::chrono::milliseconds giveWayAfter{0};
    // Added to each connection thread's nice value (TWorkerStart::niceIncrement).
    int threadNice = 0;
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
        std::chrono::steady_clock::time_point admitted;
        bool done = false;      // FConnectionsLock
        bool givingWay = false; // FConnectionsLock: shut for a newcomer at the cap
        TWorker worker;         // last: joined before the rest goes
    };

    TTcpServer(Fd listener, Fd stopFd, Fd wakeFd, quint16 port, TConnectionHandler handler,
               TTcpServerLimits limits);
    void AcceptLoop();
    // Serves an accepted socket that its address's rate let through: its address's share and
    // the cap (where a connection without a login may give way to it) come next.
    void Admit(Fd socket, const sockaddr_in& peer);
    // The connection that gives way at the cap to a newcomer from address, or null.
    // FConnectionsLock held.
    TConnection* GiveWayTo(quint32 address);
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
    const Fd FWakeFd;      // written as a connection signs in, read by the accept thread
    // Guards FConnections, each record's done and givingWay fields, FGivingWay, FToStart,
    // FStopping, FPerAddress and FSignedIn. Taken by the accept thread (to add and to reap),
    // by the start thread (to start a thread, which waits for its record until it is
    // released), by each connection's thread as it ends or signs in and by Stop. Never held
    // while joining a thread or while running a handler.
    std::mutex FConnectionsLock;
    std::condition_variable FStartWake;
    std::list<TConnection> FConnections;
    std::vector<TConnection*> FToStart; // accepted, their thread not started yet
    bool FStopping = false;
    // Connections not done yet, per peer address.
    std::unordered_map<quint32, std::size_t> FPerAddress;
    // Records shut for a newcomer whose thread has not ended yet: they no longer count
    // against the cap.
    std::size_t FGivingWay = 0;
    // Addresses of the connections that signed in since the accept thread last looked.
    std::vector<quint32> FSignedIn;
    // Called by a connection as its peer signs in.
    void SignedInFrom(quint32 address);
    // The accept thread's: refusals of each kind since the last line about them, and when that
    // line was written; a client reconnecting in a loop gets a line a second, not one each.
    enum TRefusal { TooFast, AddressFull, AtCap, GaveWay };
    struct TRefusals {
        std::size_t count = 0;
        std::optional<std::chrono::steady_clock::time_point> logged;
    };
    std::array<TRefusals, 4> FRefusals;
    void Refused(TRefusal kind, quint32 address);
    // The accept thread's: each address's new connections left, the connections its logins
    // may still earn back (as many again as its rate, at most), and when that was counted.
    struct TArrivals {
        double left = 0;
        double earned = 0;
        std::chrono::steady_clock::time_point at;
    };
    std::unordered_map<quint32, TArrivals> FArrivals;
    void Refill(TArrivals& arrivals, std::chrono::steady_clock::time_point now) const;
    // Whether address may open one more connection now, counting it when so; else wait says
    // when it may.
    bool TakeArrival(quint32 address, std::chrono::nanoseconds& wait);
    // The accept thread's: a login gives its address back the connection it spent, and marks
    // the address as one whose connections sign in.
    void TakeSignedIn();
    // The accept thread's: when each address last had a connection sign in. Such an address
    // (a classroom behind one NAT address) is not held back as a whole when it opens
    // connections faster than its rate, since one looping device would keep the others out:
    // its connections beyond the rate wait accepted, without a thread, in the order they came,
    // and go on as its rate and its logins give connections back; a waiting one whose peer
    // has gone costs nothing. At most MaxParkedPerAddress of one address (a classroom
    // rejoining at once) and MaxParked in all; beyond them it is held back as any address is.
    static constexpr std::chrono::minutes ProvenFor{10};
    static constexpr std::size_t MaxParkedPerAddress = 320;
    static constexpr std::size_t MaxParked = 1024;
    std::unordered_map<quint32, std::chrono::steady_clock::time_point> FProven;
    struct TParked {
        Fd socket;
        sockaddr_in peer{};
    };
    std::unordered_map<quint32, std::deque<TParked>> FParked;
    std::size_t FParkedCount = 0;
    // Keeps socket waiting when its address has signed in lately and has room; false otherwise.
    bool Park(Fd& socket, const sockaddr_in& peer, quint32 address);
    // Admits the waiting connections the rates allow; how long until the next may go (-1: none
    // waits), for poll.
    int ServeParked();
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
