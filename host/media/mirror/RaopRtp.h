// One sender's audio stream: its sockets on ports the system chooses, one thread that receives
// RTP over UDP (with control and timing sockets) or over one TCP connection, the jitter buffer,
// resend requests, and the audio slots of the callback table.
#pragma once

#include "AudioBuffer.h"
#include "ReceiverCallbacks.h"
#include "RecvLogger.h"

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

enum { RAOP_NO_PENDING_FLUSH = -42 };

struct RaopRtp {
    RecvLogger* logger = nullptr; // the RAOP service's; outlives the stream
    ReceiverCallbacks callbacks;
    std::unique_ptr<AudioBuffer> buffer; // the stream thread's alone while it runs
    sockaddr_storage remoteAddr{};
    socklen_t remoteAddrLen = 0;

    // lock guards running, joined and every pending value below (volume to progress and
    // pendingFlush). The RAOP handlers take it in the setters, start and stop; the stream
    // thread once per pass. No callback runs and no thread is joined while it is held.
    std::mutex lock;
    bool running = false;
    bool joined = true;
    float volume = 0;
    bool volumeChanged = false;
    std::unique_ptr<uint8_t[]> metadata;
    int metadataLen = 0;
    std::unique_ptr<uint8_t[]> coverArt;
    int coverArtLen = 0;
    uint32_t progressStart = 0, progressCurrent = 0, progressEnd = 0;
    bool progressChanged = false;
    int pendingFlush = RAOP_NO_PENDING_FLUSH;

    std::thread thread;
    uint16_t remoteControlPort = 0;
    uint16_t remoteTimingPort = 0;
    int controlSocket = -1;
    int timingSocket = -1;
    int dataSocket = -1;
    uint16_t controlPort = 0, timingPort = 0, dataPort = 0;
    sockaddr_storage controlSender{};
    socklen_t controlSenderLen = 0;
    uint16_t resendSeq = 0;

    ~RaopRtp();
};

// remote: "IN IP4 a.b.c.d" or "IN IP6 ...". Null when the codec cannot be served, the buffer
// cannot be made or the remote text does not parse.
std::unique_ptr<RaopRtp> RaopRtpCreate(RecvLogger* logger, const ReceiverCallbacks& callbacks,
                                       const char* remote, const char* rtpmap, const char* fmtp,
                                       const uint8_t key[16], const uint8_t iv[16]);
void RaopRtpStart(RaopRtp* rtp, int useUdp, uint16_t remoteControlPort, uint16_t remoteTimingPort,
                  uint16_t* controlPort, uint16_t* timingPort, uint16_t* dataPort);
void RaopRtpStop(RaopRtp* rtp);
void RaopRtpSetVolume(RaopRtp* rtp, float dB);
void RaopRtpSetMetadata(RaopRtp* rtp, const char* data, int length);
void RaopRtpSetCoverArt(RaopRtp* rtp, const char* data, int length);
void RaopRtpSetProgress(RaopRtp* rtp, uint32_t start, uint32_t current, uint32_t end);
void RaopRtpFlush(RaopRtp* rtp, int nextSeq);
