// Connections between the processes' endpoints: the outgoing ones by peer serial, and the
// frames written on any connection. What the socket does not take at once waits in the
// connection's outbox for the I/O thread, so no thread (the GUI thread above all) waits for a
// peer that does not read; such a peer's connection is finished (shut down, then dropped by
// the I/O thread) once its outbox holds more than a peer that reads would ever leave in it.
#pragma once

#include "IpcFrame.h"

#include "posix/Fd.h"

#include <QByteArray>

#include <sys/types.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace omx::platform::detail {

class IoThread;

struct Connection {
    Connection(int fd, bool outgoing, quint32 peerSerial, pid_t peerPid = 0)
        : fd(fd), outgoing(outgoing), peerSerial(peerSerial), peerPid(peerPid) {}
    const Fd fd;
    const bool outgoing;
    const quint32 peerSerial;
    const pid_t peerPid; // the process that connected, for an incoming connection
    // Guards `outbox`: taken by any thread that queues a frame and by the I/O thread while it
    // writes; only non-blocking writes happen under it.
    std::mutex outMutex;
    QByteArray outbox; // bytes of whole frames not written yet, in order
    std::atomic<bool> dead{false};
    std::atomic<int> unanswered{0}; // the peer's sends not answered yet
    QByteArray inbox;               // the I/O thread's alone
};

class Connections {
public:
    explicit Connections(IoThread& io) : FIo(io) {}

    // The one outgoing connection to the process `serial` listening at `socketPath`, made
    // on first use; null when the peer cannot be reached or is another user's.
    std::shared_ptr<Connection> ConnectTo(quint32 serial, const QByteArray& socketPath);
    // Writes what the socket takes at once, without waiting, when nothing else waits before
    // the frame, and queues the rest for the I/O thread; so a frame sent just before the
    // process ends is on its way (a second start posts and exits), and no thread ever waits
    // for the peer. False when the connection is finished, or is finished now because its
    // peer left more than MaxOutboxBytes unread.
    bool Write(const std::shared_ptr<Connection>& conn, const Frame& frame);
    // Forgets a dropped outgoing connection, so the next send connects anew.
    void Forget(const std::shared_ptr<Connection>& conn);

    // A peer that reads leaves at most a few frames unread beyond the socket's own buffer.
    static constexpr qsizetype MaxOutboxBytes = 64 * 1024;

private:
    void Kill(const std::shared_ptr<Connection>& conn);

    IoThread& FIo;
    // Guards FOutgoing. Connecting happens under it so one sender never ends up with two
    // streams (and two orders) to one peer; no frame is written under it.
    std::mutex FOutMutex;
    std::map<quint32, std::shared_ptr<Connection>> FOutgoing;
};

// True when the socket's peer runs as this process's user; its process in *pid when given.
bool PeerIsSameUser(int fd, pid_t* pid = nullptr);

// Writes what the socket takes at once from the front of the connection's outbox (its
// outMutex held); false when the socket failed.
bool FlushOutbox(Connection& conn);

} // namespace omx::platform::detail
