// One sender's audio stream: its sockets on ports the system chooses, one thread that receives
// RTP over UDP (with control and timing sockets) or over one TCP connection, the jitter buffer,
// resend requests, and the audio slots of the callback table.
#pragma once

#include "AudioBuffer.h"
#include "ReceiverEvents.h"
#include "RecvLogger.h"
#include "thread/Worker.h"

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

class RaopRtp {
public:
    // remote: "IN IP4 a.b.c.d" or "IN IP6 ...". Null when the codec cannot be served, the
    // buffer cannot be made or the remote text does not parse.
    static std::unique_ptr<RaopRtp> Create(RecvLogger* logger, ReceiverEvents& events, const char* remote,
                                           const char* rtpmap, const char* fmtp,
                                           std::span<const uint8_t, 16> key, std::span<const uint8_t, 16> iv);
    ~RaopRtp();
    RaopRtp(const RaopRtp&) = delete;
    RaopRtp& operator=(const RaopRtp&) = delete;

    // Opens the sockets and starts the stream thread; the chosen ports are written back.
    void Start(bool useUdp, uint16_t remoteControlPort, uint16_t remoteTimingPort, uint16_t* controlPort,
               uint16_t* timingPort, uint16_t* dataPort);
    void Stop();
    void SetVolume(float dB);
    void SetMetadata(const char* data, int length);
    void SetCoverArt(const char* data, int length);
    void SetProgress(uint32_t start, uint32_t current, uint32_t end);
    void Flush(int nextSeq);

private:
    RaopRtp(RecvLogger* logger, ReceiverEvents& events);

    bool FromSender(const sockaddr_storage& from) const;
    std::string HostText() const;
    bool PollState(const char* host);
    void RequestResend(uint16_t firstSeq, uint16_t count);
    void Deliver(const char* host, int noResend, bool once);
    void UdpThread();
    void TcpThread();
    void KeepCopy(std::vector<uint8_t>& slot, const char* data, int length);

    RecvLogger* const FLogger;            // the RAOP service's; outlives the stream
    ReceiverEvents& FEvents;              // the service's owner; outlives the stream
    std::unique_ptr<AudioBuffer> FBuffer; // the stream thread's alone while it runs
    sockaddr_storage FRemoteAddr{};
    socklen_t FRemoteAddrLen = 0;

    // FLock guards FRunning, FJoined and every pending value below (FVolume to
    // FProgressChanged and FPendingFlush). The RAOP handlers take it in the setters, start and
    // stop; the stream thread once per pass. No callback runs and no thread is joined while it
    // is held.
    std::mutex FLock;
    bool FRunning = false;
    bool FJoined = true;
    float FVolume = 0;
    bool FVolumeChanged = false;
    std::vector<uint8_t> FMetadata;
    std::vector<uint8_t> FCoverArt;
    uint32_t FProgressStart = 0, FProgressCurrent = 0, FProgressEnd = 0;
    bool FProgressChanged = false;
    std::optional<int> FPendingFlush; // the sequence number a flush asked for (-1: none given)

    uint16_t FRemoteControlPort = 0;
    int FControlSocket = -1;
    int FTimingSocket = -1;
    int FDataSocket = -1;
    sockaddr_storage FControlSender{};
    socklen_t FControlSenderLen = 0;
    uint16_t FResendSeq = 0;
    // Last: ended before any member it uses goes (the destructor stops it first).
    std::unique_ptr<omx::platform::TWorker> FThread; // a new one for every start
};
