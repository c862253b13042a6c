// A TCP server with one thread per connection, listening on 0.0.0.0. The accept loop waits in
// poll on its socket plus one stop descriptor, every connection's reads in recv (in poll on
// that descriptor too while a read deadline runs): nothing polls on a timer, and Stop, which
// also shuts every connection, wakes them all at once.
#pragma once

#include "TcpConnection.h"
#include "thread/Worker.h"

#include <QString>

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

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
    // is closed as it is accepted, before it costs a thread. 0: no bound.
    double newPerSecond = 0;
    double newBurst = 0;
};

class TTcpServer {
public:
    // Runs on the connection's own thread for the whole life of the connection; the connection
    // is closed when it returns. Whatever it throws is dropped with the connection.
    using TConnectionHandler = std::function<void(const std::shared_ptr<TTcpConnection>&)>;

    // Listens on 0.0.0.0:port (0: any free port) with SO_REUSEADDR, so a restart within
    // TIME_WAIT succeeds. Null when the port cannot be opened; error then says why.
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
    struct TConnectionThread {
        explicit TConnectionThread(const QString& peer) : worker(QStringLiteral("tcp ") + peer) {}
        std::shared_ptr<TTcpConnection> connection;
        quint32 address = 0; // the peer's, host order
        bool done = false;   // FWorkersLock
        TWorker worker;      // last: joined before the rest goes
    };

    TTcpServer(Fd listener, Fd stopFd, quint16 port, TConnectionHandler handler, TTcpServerLimits limits);
    void AcceptLoop();
    void RunConnection(TConnectionThread* thread);
    void ReapFinished();
    void Pause(int ms) const;

    const Fd FListener;
    const Fd FStopFd; // written once by Stop, never read: every poll on it returns
    const quint16 FPort;
    const TConnectionHandler FHandler;
    const TTcpServerLimits FLimits;
    TWorker FAcceptThread;
    bool FAtCap = false;      // the accept thread's: the cap was met and logged
    quint32 FLastCrowded = 0; // the accept thread's: the address whose bound was last logged
    bool FStopped = false;    // only the owner's thread, in Stop
    // Guards FWorkers, each worker's done flag and FPerAddress. Taken by the accept thread (to
    // add and to reap), by each worker as it ends and by Stop. Never held while joining a
    // thread or while running a handler.
    std::mutex FWorkersLock;
    std::list<TConnectionThread> FWorkers;
    // Workers not done yet, per peer address.
    std::unordered_map<quint32, std::size_t> FPerAddress;
    // The accept thread's: each address's new connections left, and when that was counted.
    struct TArrivals {
        double left = 0;
        std::chrono::steady_clock::time_point at;
    };
    std::unordered_map<quint32, TArrivals> FArrivals;
    // Whether address may open one more connection now, counting it when so.
    bool TakeArrival(quint32 address);
};

} // namespace omx::platform
