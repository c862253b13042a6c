// One accepted TCP connection. Its reads wait in poll on the socket and on the server's stop
// descriptor, so a stopping server wakes every reader at once; writes never raise SIGPIPE.
// Shared: a writer that still holds it after the connection closed fails its write instead of
// reaching a descriptor that was closed and given out again.
#pragma once

#include "ByteStream.h"
#include "posix/Fd.h"

#include <QString>

#include <atomic>

namespace omx::platform {

class TTcpConnection : public TByteStream {
public:
    // Takes the accepted socket; stopFd is the server's stop descriptor (not owned).
    TTcpConnection(Fd socket, int stopFd, const QString& peerIp, quint16 peerPort);
    ~TTcpConnection() override;
    TTcpConnection(const TTcpConnection&) = delete;
    TTcpConnection& operator=(const TTcpConnection&) = delete;

    bool ReadExact(void* data, std::size_t size) override;
    bool WriteAll(const void* data, std::size_t size) override;

    // Until the peer closed, a read or write failed, or Close was called.
    bool IsConnected() const { return FOpen.load(); }
    // Shuts the socket both ways: a blocked reader or writer returns at once. The descriptor
    // itself stays open until the last holder lets go.
    void Close();
    // Bounds every write: a send that moves no byte for ms fails (and closes the connection),
    // unacknowledged data is given up after ms, and keepalive probes find a peer that vanished.
    void SetWriteTimeout(int ms);

    const QString& PeerIp() const { return FPeerIp; }
    quint16 PeerPort() const { return FPeerPort; }

private:
    const Fd FSocket;
    const int FStopFd;
    const QString FPeerIp;
    const quint16 FPeerPort;
    std::atomic<bool> FOpen{true};
};

} // namespace omx::platform
