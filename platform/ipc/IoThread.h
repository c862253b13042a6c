// The process's one I/O thread: it polls the endpoint's listening socket and every
// connection, accepts peers of the same user, cuts each stream into frames and hands them
// to the sink. A connection that ends or sends garbage is removed and handed back dropped.
#pragma once

#include "IpcConnections.h"

#include <QString>

#include <memory>
#include <mutex>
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

    // Starts the thread once; it runs until the process ends.
    bool Start(QString* error);
    // Starts polling the endpoint's listening socket (taken over).
    void Listen(Fd listener);
    void Add(std::shared_ptr<Connection> conn);
    // Makes the thread rebuild its poll set.
    void Wake();

private:
    void Loop();
    void Accept(int listenFd);
    bool ReadFrom(const std::shared_ptr<Connection>& conn);
    void Drop(const std::shared_ptr<Connection>& conn);

    FrameSink& FSink;
    // Guards what the thread polls: FConnections, FListener and FStarted. Taken by senders
    // that add a connection and by the thread itself to copy its poll set; never held while
    // polling, reading or handing a frame on.
    std::mutex FMutex;
    std::vector<std::shared_ptr<Connection>> FConnections;
    Fd FListener;
    Fd FWake; // eventfd, set before the thread starts and never changed
    bool FStarted = false;
};

} // namespace omx::platform::detail
