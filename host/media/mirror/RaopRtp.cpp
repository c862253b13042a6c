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

constexpr int kPassMs = 5;
constexpr int kFrameBufferSize = 32768;

void CloseSocket(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Only the sender's own address may feed its stream; the port is not compared.
bool FromSender(const RaopRtp* rtp, const sockaddr_storage& from) {
    if (from.ss_family != rtp->remoteAddr.ss_family) return false;
    if (from.ss_family == AF_INET)
        return reinterpret_cast<const sockaddr_in&>(from).sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in&>(rtp->remoteAddr).sin_addr.s_addr;
    if (from.ss_family == AF_INET6)
        return !std::memcmp(&reinterpret_cast<const sockaddr_in6&>(from).sin6_addr,
                            &reinterpret_cast<const sockaddr_in6&>(rtp->remoteAddr).sin6_addr, 16);
    return false;
}

bool ParseRemote(const char* remote, sockaddr_storage* out, socklen_t* outLen) {
    const std::optional<std::string> address = SdpConnectionAddress(remote);
    if (!address) return false;
    const int family = address->find(':') != std::string::npos ? AF_INET6 : AF_INET;
    const int length = NetParseAddress(family, address->c_str(), out, sizeof *out);
    if (length <= 0) return false;
    *outLen = static_cast<socklen_t>(length);
    return true;
}

std::string HostText(const RaopRtp* rtp) {
    char host[1025] = {};
    char service[32] = {};
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&rtp->remoteAddr), rtp->remoteAddrLen, host,
                      sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return {};
    return host;
}

// Takes the pending values under the lock and reports them outside it; false once stopped.
bool RaopRtpPollState(const char* host, RaopRtp* rtp) {
    bool volumeChanged, progressChanged;
    float volume;
    int flush, metadataLen, coverArtLen;
    uint32_t start, current, end;
    std::unique_ptr<uint8_t[]> metadata, coverArt;
    {
        std::lock_guard guard(rtp->lock);
        if (!rtp->running) return false;
        volume = rtp->volume;
        volumeChanged = std::exchange(rtp->volumeChanged, false);
        flush = std::exchange(rtp->pendingFlush, RAOP_NO_PENDING_FLUSH);
        metadata = std::move(rtp->metadata);
        metadataLen = std::exchange(rtp->metadataLen, 0);
        coverArt = std::move(rtp->coverArt);
        coverArtLen = std::exchange(rtp->coverArtLen, 0);
        start = rtp->progressStart;
        current = rtp->progressCurrent;
        end = rtp->progressEnd;
        progressChanged = std::exchange(rtp->progressChanged, false);
    }
    const ReceiverCallbacks& cb = rtp->callbacks;
    if (volumeChanged && cb.onAudioVolume) cb.onAudioVolume(host, static_cast<int>(std::ceil(volume)));
    if (flush != RAOP_NO_PENDING_FLUSH) {
        AudioBufferFlush(rtp->buffer.get(), flush);
        if (cb.onAudioFlush) cb.onAudioFlush(host);
    }
    if (metadata && cb.onAudioMetadata)
        cb.onAudioMetadata(host, std::span<const uint8_t>(metadata.get(), size_t(metadataLen)));
    if (coverArt && cb.onAudioCoverArt)
        cb.onAudioCoverArt(host, std::span<const uint8_t>(coverArt.get(), size_t(coverArtLen)));
    if (progressChanged && cb.onAudioProgress) cb.onAudioProgress(host, start, current, end);
    return true;
}

void RequestResend(RaopRtp* rtp, uint16_t firstSeq, uint16_t count) {
    RecvLog(rtp->logger, RECV_LOG_DEBUG, "Got resend request %d %d", firstSeq, count);
    const uint16_t counter = rtp->resendSeq++;
    const uint8_t packet[8] = {0x80,
                               0xD5,
                               static_cast<uint8_t>(counter >> 8),
                               static_cast<uint8_t>(counter),
                               static_cast<uint8_t>(firstSeq >> 8),
                               static_cast<uint8_t>(firstSeq),
                               static_cast<uint8_t>(count >> 8),
                               static_cast<uint8_t>(count)};
    if (::sendto(rtp->controlSocket, packet, sizeof packet, 0,
                 reinterpret_cast<sockaddr*>(&rtp->controlSender), rtp->controlSenderLen) < 0)
        RecvLog(rtp->logger, RECV_LOG_WARNING, "Resend failed: %d", errno);
}

void Deliver(RaopRtp* rtp, const char* host, int noResend, bool once) {
    int length = 0;
    while (const uint8_t* pcm = AudioBufferDequeue(rtp->buffer.get(), &length, noResend)) {
        rtp->callbacks.onAudioData(host, std::span<const uint8_t>(pcm, size_t(std::max(length, 0))));
        if (once) break;
    }
}

void UdpThread(RaopRtp* rtp) {
    const std::string host = HostText(rtp);
    const AlacConfig& c = AudioBufferConfig(rtp->buffer.get());
    rtp->callbacks.onAudioInit(host.c_str(), c.sampleSize, c.channels, static_cast<int>(c.sampleRate), false);
    auto datagram = std::make_unique<uint8_t[]>(AUDIO_PACKET_MAX);
    while (RaopRtpPollState(host.c_str(), rtp)) {
        pollfd fds[3] = {
            {rtp->controlSocket, POLLIN, 0}, {rtp->timingSocket, POLLIN, 0}, {rtp->dataSocket, POLLIN, 0}};
        const int ready = ::poll(fds, 3, kPassMs);
        if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
        if (ready < 0) break;
        sockaddr_storage from{};
        socklen_t fromLen = sizeof from;
        if (fds[0].revents) {
            const ssize_t n = ::recvfrom(rtp->controlSocket, datagram.get(), AUDIO_PACKET_MAX, 0,
                                         reinterpret_cast<sockaddr*>(&from), &fromLen);
            if (n < 12 || !FromSender(rtp, from)) continue;
            rtp->controlSender = from;
            rtp->controlSenderLen = fromLen;
            const int type = datagram[1] & 0x7F;
            RecvLog(rtp->logger, RECV_LOG_DEBUG, "Got control packet of type 0x%02x", type);
            if (type == 0x56)
                AudioBufferQueue(rtp->buffer.get(), datagram.get() + 4, static_cast<int>(n - 4), 1);
        } else if (fds[1].revents) {
            RecvLog(rtp->logger, RECV_LOG_INFO, "Would have timing packet in queue");
            if (::recv(rtp->timingSocket, datagram.get(), AUDIO_PACKET_MAX, 0) < 0) {
                // Nothing is answered on the timing port either way.
            }
        } else if (fds[2].revents) {
            const ssize_t n = ::recvfrom(rtp->dataSocket, datagram.get(), AUDIO_PACKET_MAX, 0,
                                         reinterpret_cast<sockaddr*>(&from), &fromLen);
            if (n < 12 || !FromSender(rtp, from)) continue;
            const int noResend = rtp->remoteControlPort == 0;
            AudioBufferQueue(rtp->buffer.get(), datagram.get(), static_cast<int>(n), 1);
            Deliver(rtp, host.c_str(), noResend, false);
            if (!noResend)
                AudioBufferHandleResends(rtp->buffer.get(), [rtp](uint16_t first, uint16_t count) {
                    RequestResend(rtp, first, count);
                });
        }
    }
    RecvLog(rtp->logger, RECV_LOG_INFO, "Exiting UDP RAOP thread");
    rtp->callbacks.onAudioStop(host.c_str());
}

void TcpThread(RaopRtp* rtp) {
    const std::string host = HostText(rtp);
    const AlacConfig& c = AudioBufferConfig(rtp->buffer.get());
    rtp->callbacks.onAudioInit(host.c_str(), c.sampleSize, c.channels, static_cast<int>(c.sampleRate), true);
    auto frames = std::make_unique<uint8_t[]>(kFrameBufferSize);
    int held = 0;
    int client = -1;
    while (RaopRtpPollState(host.c_str(), rtp)) {
        pollfd fd{client >= 0 ? client : rtp->dataSocket, POLLIN, 0};
        const int ready = ::poll(&fd, 1, kPassMs);
        if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
        if (ready < 0) {
            RecvLog(rtp->logger, RECV_LOG_INFO, "Error in select");
            break;
        }
        if (client < 0) {
            RecvLog(rtp->logger, RECV_LOG_INFO, "Accepting client");
            client = ::accept4(rtp->dataSocket, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                RecvLog(rtp->logger, RECV_LOG_INFO, "Error in accept %d %s", errno, std::strerror(errno));
                break;
            }
            continue;
        }
        const ssize_t n =
            ::recv(client, frames.get() + held, static_cast<size_t>(kFrameBufferSize - held), 0);
        if (n == 0) {
            RecvLog(rtp->logger, RECV_LOG_INFO, "TCP socket closed");
            break;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            RecvLog(rtp->logger, RECV_LOG_INFO, "Error in recv");
            break;
        }
        held += static_cast<int>(n);
        // Every complete frame is taken before the next receive, so a buffer full of frames
        // never leaves the receive without room.
        bool failed = false;
        int at = 0;
        while (held - at >= 4) {
            const uint8_t* f = frames.get() + at;
            if (f[0] != '$' || f[1] != 0) {
                failed = true;
                break;
            }
            const int length = f[2] << 8 | f[3];
            if (length > AUDIO_PACKET_MAX - 4) {
                RecvLog(rtp->logger, RECV_LOG_INFO, "Error, packet too long %d", length);
                failed = true;
                break;
            }
            if (held - at < length + 4) break;
            AudioBufferQueue(rtp->buffer.get(), f + 4, length, 0);
            at += 4 + length;
            Deliver(rtp, host.c_str(), 1, true);
        }
        if (failed) break;
        std::memmove(frames.get(), frames.get() + at, static_cast<size_t>(held - at));
        held -= at;
    }
    if (client >= 0) ::close(client);
    RecvLog(rtp->logger, RECV_LOG_INFO, "Exiting TCP RAOP thread");
    rtp->callbacks.onAudioStop(host.c_str());
}

} // namespace

RaopRtp::~RaopRtp() {
    RaopRtpStop(this);
}

std::unique_ptr<RaopRtp> RaopRtpCreate(RecvLogger* logger, const ReceiverCallbacks& callbacks,
                                       const char* remote, const char* rtpmap, const char* fmtp,
                                       const uint8_t key[16], const uint8_t iv[16]) {
    if (!callbacks.HasAudio()) return nullptr;
    auto rtp = std::make_unique<RaopRtp>();
    rtp->logger = logger;
    rtp->callbacks = callbacks;
    const int codec = !fmtp || std::strstr(fmtp, "AAC-eld") ? AUDIO_CODEC_AAC_ELD : AUDIO_CODEC_ALAC;
    rtp->buffer = AudioBufferCreate(rtpmap, fmtp, key, iv, 1, codec);
    if (!rtp->buffer) {
        RecvLog(logger, RECV_LOG_WARNING, "No decoder for the audio stream \"%s\"", fmtp ? fmtp : "");
        return nullptr;
    }
    if (!ParseRemote(remote, &rtp->remoteAddr, &rtp->remoteAddrLen)) return nullptr;
    return rtp;
}

void RaopRtpStart(RaopRtp* rtp, int useUdp, uint16_t remoteControlPort, uint16_t remoteTimingPort,
                  uint16_t* controlPort, uint16_t* timingPort, uint16_t* dataPort) {
    std::lock_guard guard(rtp->lock);
    if (rtp->running || !rtp->joined) return;
    rtp->remoteControlPort = remoteControlPort;
    rtp->remoteTimingPort = remoteTimingPort;
    const int ipv6 = rtp->remoteAddr.ss_family == AF_INET6;
    uint16_t control = 0, timing = 0, data = 0;
    int controlFd = -1, timingFd = -1, dataFd = -1;
    if (useUdp) {
        controlFd = NetOpenSocket(&control, ipv6, 1);
        timingFd = controlFd >= 0 ? NetOpenSocket(&timing, ipv6, 1) : -1;
    }
    if (!useUdp || timingFd >= 0) {
        dataFd = NetOpenSocket(&data, ipv6, useUdp);
        if (dataFd >= 0 && !useUdp && ::listen(dataFd, 1) < 0) CloseSocket(dataFd);
    }
    if (dataFd < 0) {
        CloseSocket(controlFd);
        CloseSocket(timingFd);
        RecvLog(rtp->logger, RECV_LOG_INFO, "Initializing sockets failed");
        return;
    }
    rtp->controlSocket = controlFd;
    rtp->timingSocket = timingFd;
    rtp->dataSocket = dataFd;
    rtp->controlPort = control;
    rtp->timingPort = timing;
    rtp->dataPort = data;
    if (controlPort) *controlPort = control;
    if (timingPort) *timingPort = timing;
    if (dataPort) *dataPort = data;
    rtp->running = true;
    rtp->joined = false;
    rtp->thread = std::thread(useUdp ? UdpThread : TcpThread, rtp);
}

void RaopRtpStop(RaopRtp* rtp) {
    std::thread thread;
    {
        std::lock_guard guard(rtp->lock);
        if (!rtp->running || rtp->joined) return;
        rtp->running = false;
        thread = std::move(rtp->thread);
    }
    if (thread.joinable()) thread.join();
    CloseSocket(rtp->controlSocket);
    CloseSocket(rtp->timingSocket);
    CloseSocket(rtp->dataSocket);
    AudioBufferFlush(rtp->buffer.get(), -1);
    std::lock_guard guard(rtp->lock);
    rtp->joined = true;
}

void RaopRtpSetVolume(RaopRtp* rtp, float dB) {
    if (std::isnan(dB) || dB > 0) dB = 0;
    if (dB < -144) dB = -144;
    const float volume = (dB + 144) * 128 / 144;
    RecvLog(rtp->logger, RECV_LOG_INFO, "set volume: %f", static_cast<double>(volume));
    std::lock_guard guard(rtp->lock);
    rtp->volume = volume;
    rtp->volumeChanged = true;
}

namespace {
void KeepCopy(RaopRtp* rtp, std::unique_ptr<uint8_t[]> RaopRtp::*slot, int RaopRtp::*slotLen,
              const char* data, int length) {
    if (length < 1 || !data) return;
    auto copy = std::make_unique<uint8_t[]>(static_cast<size_t>(length));
    std::memcpy(copy.get(), data, static_cast<size_t>(length));
    std::lock_guard guard(rtp->lock);
    rtp->*slot = std::move(copy);
    rtp->*slotLen = length;
}
} // namespace

void RaopRtpSetMetadata(RaopRtp* rtp, const char* data, int length) {
    KeepCopy(rtp, &RaopRtp::metadata, &RaopRtp::metadataLen, data, length);
}

void RaopRtpSetCoverArt(RaopRtp* rtp, const char* data, int length) {
    KeepCopy(rtp, &RaopRtp::coverArt, &RaopRtp::coverArtLen, data, length);
}

void RaopRtpSetProgress(RaopRtp* rtp, uint32_t start, uint32_t current, uint32_t end) {
    std::lock_guard guard(rtp->lock);
    rtp->progressStart = start;
    rtp->progressCurrent = current;
    rtp->progressEnd = end;
    rtp->progressChanged = true;
}

void RaopRtpFlush(RaopRtp* rtp, int nextSeq) {
    std::lock_guard guard(rtp->lock);
    rtp->pendingFlush = nextSeq;
}
