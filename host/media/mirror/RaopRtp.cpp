/*
 * Receives one sender's audio over UDP or TCP, queues the packets in an audio buffer and passes
 * the resulting PCM to FEvents. Create prepares the buffer and the sender's address, then Start
 * opens the sockets and launches one worker that runs UdpThread or TcpThread. The setters and
 * Flush only leave values under FLock; the worker collects them in PollState at the top of its
 * loop, so those events and the buffer work happen on its thread. Stop joins the worker before it
 * closes the sockets and flushes the buffer.
 */
#include "RaopRtp.h"

#include "NetUtil.h"
#include "RecvSupport.h"
#include "SdpParser.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <span>
#include <string>

namespace {

// Poll timeout in milliseconds. It bounds how long an idle worker takes to notice Stop or a newly
// set value.
constexpr int kPassMs = 5;
// Must be no smaller than kAudioPacketMax, the largest frame TcpThread accepts. Otherwise an
// incomplete frame could fill the buffer, and a zero-length receive would look like a closed
// connection.
constexpr int kFrameBufferSize = 32768;

// Resetting the descriptor to -1 makes a repeated call harmless and lets cleanup paths pass
// sockets that were not opened.
void CloseSocket(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// A colon in the extracted address selects IPv6, otherwise IPv4. On failure outLen is left
// unwritten.
bool ParseRemote(const char* remote, sockaddr_storage* out, socklen_t* outLen) {
    const std::optional<std::string> address = SdpConnectionAddress(remote);
    if (!address) return false;
    const int family = address->find(':') != std::string::npos ? AF_INET6 : AF_INET;
    const int length = NetParseAddress(family, address->c_str(), out, sizeof *out);
    if (length <= 0) return false;
    *outLen = static_cast<socklen_t>(length);
    return true;
}

} // namespace

// Only the sender's own address may feed its stream; the port is not compared.
bool RaopRtp::FromSender(const sockaddr_storage& from) const {
    if (from.ss_family != FRemoteAddr.ss_family) return false;
    if (from.ss_family == AF_INET)
        return reinterpret_cast<const sockaddr_in&>(from).sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in&>(FRemoteAddr).sin_addr.s_addr;
    // Compares the 16 address bytes alone; the scope id and flow label play no part.
    if (from.ss_family == AF_INET6)
        return !std::memcmp(&reinterpret_cast<const sockaddr_in6&>(from).sin6_addr,
                            &reinterpret_cast<const sockaddr_in6&>(FRemoteAddr).sin6_addr, 16);
    return false;
}

// The numeric flags avoid a name lookup, which could block the worker before its loop begins. A
// failed conversion gives an empty string.
std::string RaopRtp::HostText() const {
    char host[1025] = {};
    char service[32] = {};
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&FRemoteAddr), FRemoteAddrLen, host, sizeof host,
                      service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return {};
    return host;
}

// Takes the pending values under the lock and reports them outside it; false once stopped.
bool RaopRtp::PollState(const char* host) {
    bool volumeChanged, progressChanged;
    float volume;
    std::optional<int> flush;
    uint32_t start, current, end;
    std::vector<uint8_t> metadata, coverArt;
    {
        std::lock_guard guard(FLock);
        if (!FRunning) return false;
        volume = FVolume;
        // Exchanging the flag reports a change once. Several SetVolume calls between two passes
        // collapse into the latest value.
        volumeChanged = std::exchange(FVolumeChanged, false);
        flush = std::exchange(FPendingFlush, std::nullopt);
        metadata = std::exchange(FMetadata, {});
        coverArt = std::exchange(FCoverArt, {});
        start = FProgressStart;
        current = FProgressCurrent;
        end = FProgressEnd;
        progressChanged = std::exchange(FProgressChanged, false);
    }
    // Rounds up, so a small but non-zero volume does not become 0: 101.33 is reported as 102.
    if (volumeChanged) FEvents.OnAudioVolume(host, static_cast<int>(std::ceil(volume)));
    if (flush) {
        // The flush runs here, not in Flush, so that the buffer is not touched by another thread
        // while the worker uses it.
        AudioBufferFlush(FBuffer.get(), *flush);
        FEvents.OnAudioFlush(host);
    }
    if (!metadata.empty()) FEvents.OnAudioMetadata(host, metadata);
    if (!coverArt.empty()) FEvents.OnAudioCoverArt(host, coverArt);
    if (progressChanged) FEvents.OnAudioProgress(host, start, current, end);
    return true;
}

// Builds an 8-byte request with its 16-bit fields high byte first: firstSeq 0x1234 goes out as
// 0x12, 0x34. The counter wraps from 65535 to 0.
void RaopRtp::RequestResend(uint16_t firstSeq, uint16_t count) {
    RecvLog(FLogger, RecvLogLevel::Debug, "Got resend request %d %d", firstSeq, count);
    const uint16_t counter = FResendSeq++;
    const uint8_t packet[8] = {0x80,
                               0xD5,
                               static_cast<uint8_t>(counter >> 8),
                               static_cast<uint8_t>(counter),
                               static_cast<uint8_t>(firstSeq >> 8),
                               static_cast<uint8_t>(firstSeq),
                               static_cast<uint8_t>(count >> 8),
                               static_cast<uint8_t>(count)};
    // The destination is the source of the last accepted control packet, recorded by UdpThread. A
    // failed send is logged and playback goes on.
    if (::sendto(FControlSocket, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&FControlSender),
                 FControlSenderLen) < 0)
        RecvLog(FLogger, RecvLogLevel::Warning, "Resend failed: %d", errno);
}

// Hands over PCM until the buffer has none ready, or stops after one block when once is set. The
// span points at the buffer's own memory; no copy is made here.
void RaopRtp::Deliver(const char* host, int noResend, bool once) {
    int length = 0;
    while (const uint8_t* pcm = AudioBufferDequeue(FBuffer.get(), &length, noResend)) {
        // A negative length would turn into a huge size_t, so it is clamped to zero.
        FEvents.OnAudioData(host, std::span<const uint8_t>(pcm, size_t(std::max(length, 0))));
        if (once) break;
    }
}

void RaopRtp::UdpThread() {
    const std::string host = HostText();
    const AlacConfig& c = AudioBufferConfig(FBuffer.get());
    FEvents.OnAudioInit(host.c_str(), c.sampleSize, c.channels, static_cast<int>(c.sampleRate), false);
    auto datagram = std::make_unique<uint8_t[]>(kAudioPacketMax);
    while (PollState(host.c_str())) {
        pollfd fds[3] = {{FControlSocket, POLLIN, 0}, {FTimingSocket, POLLIN, 0}, {FDataSocket, POLLIN, 0}};
        const int ready = ::poll(fds, 3, kPassMs);
        // A timeout or an interrupted poll goes back through PollState, which keeps stop requests
        // and pending values moving while no audio arrives.
        if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
        if (ready < 0) break;
        sockaddr_storage from{};
        // Must be set afresh in each pass, because recvfrom overwrites it with the length of the
        // address it returned.
        socklen_t fromLen = sizeof from;
        // One socket is served per pass, control first. Data waiting on the others stays readable,
        // so the next poll returns at once.
        if (fds[0].revents) {
            const ssize_t n = ::recvfrom(FControlSocket, datagram.get(), kAudioPacketMax, 0,
                                         reinterpret_cast<sockaddr*>(&from), &fromLen);
            if (n < 12 || !FromSender(from)) continue;
            FControlSender = from;
            FControlSenderLen = fromLen;
            const int type = datagram[1] & 0x7F;
            RecvLog(FLogger, RecvLogLevel::Debug, "Got control packet of type 0x%02x", type);
            // The packet to queue sits behind a 4-byte header. With n at least 12, at least 8
            // bytes remain.
            if (type == 0x56) AudioBufferQueue(FBuffer.get(), datagram.get() + 4, static_cast<int>(n - 4), 1);
        } else if (fds[1].revents) {
            RecvLog(FLogger, RecvLogLevel::Info, "Would have timing packet in queue");
            // The datagram has to be read even though its content is unused. Left in place, it
            // would keep this branch ahead of the data socket and starve the audio.
            if (::recv(FTimingSocket, datagram.get(), kAudioPacketMax, 0) < 0) {
                // Nothing is answered on the timing port either way.
            }
        } else if (fds[2].revents) {
            const ssize_t n = ::recvfrom(FDataSocket, datagram.get(), kAudioPacketMax, 0,
                                         reinterpret_cast<sockaddr*>(&from), &fromLen);
            if (n < 12 || !FromSender(from)) continue;
            // A zero control port turns resends off: the dequeue is told so, and missing packets
            // are not requested.
            const int noResend = FRemoteControlPort == 0;
            AudioBufferQueue(FBuffer.get(), datagram.get(), static_cast<int>(n), 1);
            Deliver(host.c_str(), noResend, false);
            if (!noResend)
                AudioBufferHandleResends(
                    FBuffer.get(), [this](uint16_t first, uint16_t count) { RequestResend(first, count); });
        }
    }
    RecvLog(FLogger, RecvLogLevel::Info, "Exiting UDP RAOP thread");
    FEvents.OnAudioStop(host.c_str());
}

// Serves a single connection; when it closes or sends a malformed frame, the worker ends instead
// of accepting another.
void RaopRtp::TcpThread() {
    const std::string host = HostText();
    const AlacConfig& c = AudioBufferConfig(FBuffer.get());
    FEvents.OnAudioInit(host.c_str(), c.sampleSize, c.channels, static_cast<int>(c.sampleRate), true);
    auto frames = std::make_unique<uint8_t[]>(kFrameBufferSize);
    // Bytes waiting at the start of frames, beginning with the first frame not yet taken.
    int held = 0;
    int client = -1;
    while (PollState(host.c_str())) {
        // Watches the listening socket until a client is accepted, and that client from then on.
        pollfd fd{client >= 0 ? client : FDataSocket, POLLIN, 0};
        const int ready = ::poll(&fd, 1, kPassMs);
        if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
        if (ready < 0) {
            RecvLog(FLogger, RecvLogLevel::Info, "Error in select");
            break;
        }
        if (client < 0) {
            RecvLog(FLogger, RecvLogLevel::Info, "Accepting client");
            client = ::accept4(FDataSocket, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                RecvLog(FLogger, RecvLogLevel::Info, "Error in accept %d %s", errno, std::strerror(errno));
                break;
            }
            // The new connection may have no data yet, so it goes through poll first; receiving
            // here could block and delay Stop.
            continue;
        }
        const ssize_t n =
            ::recv(client, frames.get() + held, static_cast<size_t>(kFrameBufferSize - held), 0);
        if (n == 0) {
            RecvLog(FLogger, RecvLogLevel::Info, "TCP socket closed");
            break;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            RecvLog(FLogger, RecvLogLevel::Info, "Error in recv");
            break;
        }
        held += static_cast<int>(n);
        // Every complete frame is taken before the next receive, so a buffer full of frames
        // never leaves the receive without room.
        bool failed = false;
        int at = 0;
        while (held - at >= 4) {
            const uint8_t* f = frames.get() + at;
            // A wrong marker means the frame boundary is lost. There is no search for the next
            // one; the connection is dropped.
            if (f[0] != '$' || f[1] != 0) {
                failed = true;
                break;
            }
            // The length is big-endian and excludes the 4-byte header: bytes 0x01, 0x2C give 300,
            // a frame of 304 bytes in all.
            const int length = f[2] << 8 | f[3];
            if (length > kAudioPacketMax - 4) {
                RecvLog(FLogger, RecvLogLevel::Info, "Error, packet too long %d", length);
                failed = true;
                break;
            }
            // The rest of the frame is still to come. With 200 of 304 bytes held, they stay until
            // a later receive completes them.
            if (held - at < length + 4) break;
            AudioBufferQueue(FBuffer.get(), f + 4, length, 0);
            at += 4 + length;
            Deliver(host.c_str(), 1, true);
        }
        if (failed) break;
        // Moves the unfinished tail to the front; memmove is needed as the ranges may overlap.
        // With 500 held and 304 taken, 196 bytes move.
        std::memmove(frames.get(), frames.get() + at, static_cast<size_t>(held - at));
        held -= at;
    }
    // Closes the accepted connection, which is local to this function; the listening socket is
    // left to Stop.
    if (client >= 0) ::close(client);
    RecvLog(FLogger, RecvLogLevel::Info, "Exiting TCP RAOP thread");
    FEvents.OnAudioStop(host.c_str());
}

RaopRtp::RaopRtp(RecvLogger* logger, ReceiverEvents& events) : FLogger(logger), FEvents(events) {}

RaopRtp::~RaopRtp() {
    Stop();
}

// Returns null when no decoder can be made or the remote address does not parse. No socket or
// thread exists until Start.
std::unique_ptr<RaopRtp> RaopRtp::Create(RecvLogger* logger, ReceiverEvents& events, const char* remote,
                                         const char* rtpmap, const char* fmtp,
                                         std::span<const uint8_t, 16> key, std::span<const uint8_t, 16> iv) {
    std::unique_ptr<RaopRtp> rtp(new RaopRtp(logger, events));
    // A missing fmtp selects AAC-ELD, as does one containing "AAC-eld"; other formats are handled
    // as ALAC.
    const AudioCodec codec = !fmtp || std::strstr(fmtp, "AAC-eld") ? AudioCodec::AacEld : AudioCodec::Alac;
    rtp->FBuffer = AudioBufferCreate(rtpmap, fmtp, key.data(), iv.data(), 1, codec);
    if (!rtp->FBuffer) {
        RecvLog(logger, RecvLogLevel::Warning, "No decoder for the audio stream \"%s\"", fmtp ? fmtp : "");
        return nullptr;
    }
    if (!ParseRemote(remote, &rtp->FRemoteAddr, &rtp->FRemoteAddrLen)) return nullptr;
    return rtp;
}

// Failure is not returned: the output ports simply keep the values the caller put there. A call
// while running, or before Stop has finished, does nothing.
void RaopRtp::Start(bool useUdp, uint16_t remoteControlPort, uint16_t /*remoteTimingPort*/,
                    uint16_t* controlPort, uint16_t* timingPort, uint16_t* dataPort) {
    // Held through the thread launch, so the worker's first PollState waits until FRunning is
    // true. Otherwise it could see false and exit at once.
    std::lock_guard guard(FLock);
    if (FRunning || !FJoined) return;
    FRemoteControlPort = remoteControlPort;
    const int ipv6 = FRemoteAddr.ss_family == AF_INET6;
    uint16_t control = 0, timing = 0, data = 0;
    int controlFd = -1, timingFd = -1, dataFd = -1;
    if (useUdp) {
        controlFd = NetOpenSocket(&control, ipv6, 1);
        timingFd = controlFd >= 0 ? NetOpenSocket(&timing, ipv6, 1) : -1;
    }
    if (!useUdp || timingFd >= 0) {
        dataFd = NetOpenSocket(&data, ipv6, useUdp);
        // A failed listen resets dataFd to -1, which leads into the shared failure branch below.
        if (dataFd >= 0 && !useUdp && ::listen(dataFd, 1) < 0) CloseSocket(dataFd);
    }
    if (dataFd < 0) {
        CloseSocket(controlFd);
        CloseSocket(timingFd);
        RecvLog(FLogger, RecvLogLevel::Info, "Initializing sockets failed");
        return;
    }
    FControlSocket = controlFd;
    FTimingSocket = timingFd;
    FDataSocket = dataFd;
    FThread = std::make_unique<omx::platform::TWorker>(QStringLiteral("mirror audio"));
    const bool started =
        useUdp ? FThread->Start([this] { UdpThread(); }) : FThread->Start([this] { TcpThread(); });
    if (!started) {
        RecvLog(FLogger, RecvLogLevel::Info, "Starting the audio thread failed");
        FThread.reset();
        CloseSocket(FControlSocket);
        CloseSocket(FTimingSocket);
        CloseSocket(FDataSocket);
        return;
    }
    // Null pointers are skipped. In TCP mode the control and timing ports are reported as 0.
    if (controlPort) *controlPort = control;
    if (timingPort) *timingPort = timing;
    if (dataPort) *dataPort = data;
    FRunning = true;
    FJoined = false;
}

// Does nothing when not running, so the destructor can call it after an explicit Stop.
void RaopRtp::Stop() {
    std::unique_ptr<omx::platform::TWorker> thread;
    {
        std::lock_guard guard(FLock);
        if (!FRunning || FJoined) return;
        FRunning = false;
        thread = std::move(FThread);
    }
    // Joined without FLock, since the worker takes that lock in PollState and would otherwise
    // deadlock with this call.
    if (thread) thread->Join();
    // Closed after the join, so the worker cannot poll a descriptor number the system has already
    // reused.
    CloseSocket(FControlSocket);
    CloseSocket(FTimingSocket);
    CloseSocket(FDataSocket);
    AudioBufferFlush(FBuffer.get(), -1);
    std::lock_guard guard(FLock);
    // Set last, so that Start cannot open new sockets while the old ones are being closed.
    FJoined = true;
}

// Maps -144..0 dB linearly to 0..128: -36 dB gives 108 * 128 / 144 = 96. NaN needs its own test
// because comparisons with it are false; it counts as 0 dB, full volume.
void RaopRtp::SetVolume(float dB) {
    if (std::isnan(dB) || dB > 0) dB = 0;
    if (dB < -144) dB = -144;
    const float volume = (dB + 144) * 128 / 144;
    RecvLog(FLogger, RecvLogLevel::Info, "set volume: %f", static_cast<double>(volume));
    std::lock_guard guard(FLock);
    FVolume = volume;
    FVolumeChanged = true;
}

// Empty input is ignored, since PollState takes an empty slot to mean nothing is pending. The copy
// is made before locking to keep the allocation outside the lock.
void RaopRtp::KeepCopy(std::vector<uint8_t>& slot, const char* data, int length) {
    if (length < 1 || !data) return;
    std::vector<uint8_t> copy(data, data + length);
    std::lock_guard guard(FLock);
    slot = std::move(copy);
}

void RaopRtp::SetMetadata(const char* data, int length) {
    KeepCopy(FMetadata, data, length);
}

void RaopRtp::SetCoverArt(const char* data, int length) {
    KeepCopy(FCoverArt, data, length);
}

// The three values change under one lock, so the worker cannot report a mix of old and new.
void RaopRtp::SetProgress(uint32_t start, uint32_t current, uint32_t end) {
    std::lock_guard guard(FLock);
    FProgressStart = start;
    FProgressCurrent = current;
    FProgressEnd = end;
    FProgressChanged = true;
}

void RaopRtp::Flush(int nextSeq) {
    std::lock_guard guard(FLock);
    // Replaces a request not yet handled. Being optional, the field tells a pending 0 or negative
    // number from no request.
    FPendingFlush = nextSeq;
}
