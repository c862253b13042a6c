// One accepted TCP connection. Its reads wait in recv, which Close wakes by shutting the
// socket, so a stopping server, which closes every connection, wakes every reader at once; a
// read bounded by a deadline or an idle time waits in poll on the socket and on the server's
// stop descriptor.
// Each recv takes what the socket holds into a small buffer that the next reads are served
// from, so a request's header, body and the request behind it cost one recv. Writes never
// raise SIGPIPE.
// Shared: a writer that still holds it after the connection closed fails its write instead of
// reaching a descriptor that was closed and given out again.
#pragma once

#include "ByteStream.h"
#include "posix/Fd.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace omx::platform {

class TTcpConnection : public TByteStream {
public:
    // Takes the accepted socket; stopFd is the server's stop descriptor (not owned).
    TTcpConnection(Fd socket, int stopFd, const QString& peerIp, quint16 peerPort);
    ~TTcpConnection() override;
    TTcpConnection(const TTcpConnection&) = delete;
    TTcpConnection& operator=(const TTcpConnection&) = delete;

    using TClock = std::chrono::steady_clock;

    // Reads and the read buffer belong to the one thread that serves the connection.
    bool ReadExact(void* data, std::size_t size) override;
    bool WriteAll(const void* data, std::size_t size) override;
    // The parts in one sendmsg (more only when the socket takes less than all of them).
    bool WriteParts(std::span<const std::string_view> parts) override;

    // Waits, without bound, until at least one byte can be read; false when the connection
    // ended or the server stopped first.
    bool WaitForData();
    // Bounds every read until cleared: a read still missing bytes at the deadline fails and
    // closes the connection. The reading thread only.
    void SetReadDeadline(std::optional<TClock::time_point> deadline) { FReadDeadline = deadline; }
    // Bounds every wait for a byte until cleared: a read that gets none for idle fails and
    // closes the connection, however long the whole read takes while bytes keep coming. The
    // reading thread only.
    void SetReadIdleTimeout(std::optional<std::chrono::milliseconds> idle) { FReadIdle = idle; }

    // Waits for ms without reading; false, at once, when the connection was closed or the
    // server stopped first (bytes that arrive meanwhile stay for the next read).
    bool Pause(std::chrono::milliseconds ms);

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

    // The protocol above says who its peer is (a login): such a connection never gives way to
    // a newcomer at the server's cap, and its address earns back the connection it spent. The
    // first call runs what OnSignedIn gave; any thread, while the server runs.
    void MarkSignedIn();
    bool SignedIn() const { return FSignedIn.load(); }
    // Set by the server before the connection's thread starts.
    void OnSignedIn(std::function<void()> signedIn) { FOnSignedIn = std::move(signedIn); }

private:
    static constexpr std::size_t ReadBufferSize = 8192;

    // Waits until the socket can be read; false (the connection closed when it failed or the
    // deadline passed) when it ended or the server stopped first.
    bool AwaitReadable();
    // One recv of at most size bytes into at, once at least one arrived: got says how many.
    // False (the connection closed when it failed or the deadline passed) when it ended or the
    // server stopped first.
    bool Receive(void* at, std::size_t size, std::size_t& got);
    // Refills the empty buffer with what the socket holds.
    bool Fill();

    const Fd FSocket;
    const int FStopFd;
    const QString FPeerIp;
    const quint16 FPeerPort;
    std::atomic<bool> FOpen{true};
    std::atomic<bool> FSignedIn{false};
    std::function<void()> FOnSignedIn;
    // The reading thread's alone: bytes received and not read yet are FBuffer[FBegin, FEnd).
    const std::unique_ptr<char[]> FBuffer;
    std::size_t FBegin = 0;
    std::size_t FEnd = 0;
    std::optional<TClock::time_point> FReadDeadline;
    std::optional<std::chrono::milliseconds> FReadIdle;
};

} // namespace omx::platform
