// Connections between the processes' endpoints: the outgoing ones by peer serial, and the
// writing of frames on any connection. A connection is finished (shut down, then dropped by
// the I/O thread) when a frame cannot be written whole in time.
#pragma once

#include "IpcFrame.h"

#include "posix/Fd.h"

#include <QByteArray>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace omx::platform::detail {

class IoThread;

struct Connection {
    Connection(int fd, bool outgoing, quint32 peerSerial)
        : fd(fd), outgoing(outgoing), peerSerial(peerSerial) {}
    const Fd fd;
    const bool outgoing;
    const quint32 peerSerial;
    std::mutex writeMutex; // one frame at a time on the stream
    std::atomic<bool> dead{false};
    QByteArray inbox; // the I/O thread's alone
};

class Connections {
public:
    explicit Connections(IoThread& io) : FIo(io) {}

    // The one outgoing connection to the process `serial` listening at `socketPath`, made
    // on first use; null when the peer cannot be reached or is another user's.
    std::shared_ptr<Connection> ConnectTo(quint32 serial, const QByteArray& socketPath);
    // Writes the whole frame or finishes the connection; a peer that reads nothing for
    // WriteTimeoutMs is dropped.
    bool Write(const std::shared_ptr<Connection>& conn, const Frame& frame);
    // Forgets a dropped outgoing connection, so the next send connects anew.
    void Forget(const std::shared_ptr<Connection>& conn);

    static constexpr int WriteTimeoutMs = 1000;

private:
    void Kill(const std::shared_ptr<Connection>& conn);

    IoThread& FIo;
    // Guards FOutgoing. Connecting happens under it so one sender never ends up with two
    // streams (and two orders) to one peer; no frame is written under it.
    std::mutex FOutMutex;
    std::map<quint32, std::shared_ptr<Connection>> FOutgoing;
};

// True when the socket's peer runs as this process's user.
bool PeerIsSameUser(int fd);

} // namespace omx::platform::detail
