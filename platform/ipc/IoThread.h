// The process's one I/O thread: it polls the endpoint's listening socket and every
// connection, accepts peers of the same user, cuts each stream into frames and hands them
// to the sink, and writes what waits in the connections' outboxes. A connection that ends or
// sends garbage is removed and handed back dropped. What other processes can make this one
// hold is bounded: connections per peer process, incoming connections to half the process's
// descriptors (the rest of the process, down to a new thread's wakeup descriptor, must not
// starve), and no spinning when the process is out of descriptors (accepting rests while the
// backlog keeps the waiting peers).
#pragma once

#include "IpcConnections.h"
#include "thread/Worker.h"

#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sys/types.h>
#include <vector>

namespace omx::platform::detail {

class FrameSink {
public:
    // False finishes the connection.
    virtual bool OnFrame(const std::shared_ptr<Connection>& conn, const Frame& frame) = 0;
    // After the connection was marked dead, shut down and removed from the poll set.
    virtual void OnDropped(const std::shared_ptr<Connection>& conn) = 0;

protected:
    ~FrameSink() = default;
};

class IoThread {
public:
    explicit IoThread(FrameSink& sink) : FSink(sink) {}

    // Starts the thread once; it runs until Stop. False once stopped.
    bool Start(QString* error);
    // Ends the thread as the process exits: it writes what waits in the outboxes once more,
    // without waiting, drops every connection (the sends waiting on them fail), and is joined.
    // A connection added afterwards is finished at once. Any thread but the I/O thread.
    void Stop();
    // Starts polling the endpoint's listening socket (taken over).
    void Listen(Fd listener);
    void Add(std::shared_ptr<Connection> conn);
    // Makes the thread rebuild its poll set.
    void Wake();

    // A process keeps one connection to each other process; a few more cover a restart.
    static constexpr int MaxConnectionsPerPeer = 8;
    // How long accepting rests after the process ran out of descriptors, unless a
    // connection goes before.
    static constexpr int AcceptPauseMs = 200;

private:
    using Clock = std::chrono::steady_clock;

    void Loop();
    // The thread's last pass: outboxes written as far as the sockets take them, every
    // connection dropped.
    void Finish();
    void Accept(int listenFd);
    void PauseAccepting(const QString& why);
    bool ReadFrom(const std::shared_ptr<Connection>& conn);
    bool Flush(const std::shared_ptr<Connection>& conn);
    void Drop(const std::shared_ptr<Connection>& conn);

    FrameSink& FSink;
    // Guards what the thread polls: FConnections, FListener, FStarted and FStopped. Taken by senders
    // that add a connection and by the thread itself to copy its poll set; never held while
    // polling, reading or handing a frame on.
    std::mutex FMutex;
    std::vector<std::shared_ptr<Connection>> FConnections;
    Fd FListener;
    Fd FWake; // eventfd, set before the thread starts and never changed
    bool FStarted = false;
    bool FStopped = false;

    // The thread's own: incoming connections by peer process and in all with their bound, the
    // peers told they hit the bound, and the pause of accepting with the time it was last told.
    std::map<pid_t, int> FPerPeer;
    int FIncoming = 0;
    int FMaxIncoming = 0; // set before the thread starts
    std::set<pid_t> FToldPeers;
    std::optional<Clock::time_point> FAcceptResume;
    std::optional<Clock::time_point> FToldLimit;

    TWorker FWorker{QStringLiteral("ipc io")}; // last: joined before the rest goes
};

} // namespace omx::platform::detail
