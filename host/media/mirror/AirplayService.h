// The receiver's HTTP service (port 7000) with its two stream servers: the mirroring data
// server (7100, mirror stream mode) and the side server (55556 or 55557 by turns, text mode)
// whose packets go straight to the receiver's mirrored-video callbacks. The HTTP server
// answers pair-verify, the server information and the video-playback requests.
#pragma once

#include "ConnServer.h"
#include "PairVerify.h"
#include "ReceiverCallbacks.h"
#include "RecvLogger.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct AirplayService {
    ReceiverCallbacks callbacks;                      // the servers reach the video slots through it
    std::shared_ptr<const ReceiverIdentity> identity; // never null
    std::unique_ptr<RecvLogger> logger;
    std::unique_ptr<ConnServer> http;
    std::unique_ptr<ConnServer> mirror;
    std::unique_ptr<ConnServer> side;
    uint8_t hwAddr[6] = {};
    int hwAddrLen = 0;
    char password[65] = {};              // stored; no request of this service uses it
    std::atomic<uint16_t> mirrorPort{0}; // as bound by the last start, 0 when it failed
    std::atomic<uint16_t> sidePort{0};
    // Which side port the next start takes: each start, refused ones too, turns it. An owner
    // that makes a service per run carries it over, so the ports alternate between runs.
    bool secondSidePort = false;
    // The rate "/rate" set (1 after a forwarded "/play"), reported by "/playback-info".
    std::atomic<int32_t> playing{0};
    // Stops the three servers.
    ~AirplayService();
};

struct AirplayConnection : ConnRecordHeader {
    AirplayService* service = nullptr;
    std::vector<uint8_t> localAddr;
    std::vector<uint8_t> remoteAddr;
    char nonce[33] = {};
    PairingRecord pairing; // this connection's own pair-verify state
};

// The connection callbacks of all three servers.
std::unique_ptr<ConnRecordHeader> AirplayOnConnOpen(AirplayService& service, std::span<const uint8_t> local,
                                                    std::span<const uint8_t> remote);
void AirplayOnRequest(ConnRecordHeader& conn, HttpRequest& request, std::unique_ptr<HttpResponse>& response);

// Null when a required audio entry (onAudioInit, onAudioData, onAudioStop) is empty. Without an
// identity the service makes one of its own.
std::unique_ptr<AirplayService>
AirplayServiceCreate(int maxConnections, const ReceiverCallbacks& callbacks,
                     std::shared_ptr<const ReceiverIdentity> identity = nullptr);
void AirplayServiceSetLogLevel(AirplayService* service, int level);
void AirplayServiceSetLogCallback(AirplayService* service, RecvLogCallback callback);
// The data server listens on ServerPort(7100), the side server on ServerPort(55556 or 55557).
// Returns the HTTP server's start result; -1 for an address over 6 bytes or a password over
// 64 characters.
int AirplayServiceStart(AirplayService* service, uint16_t* port, const uint8_t* hwAddr, int hwAddrLen,
                        const char* password);
void AirplayServiceStop(AirplayService* service);
void AirplayServiceDropAll(AirplayService* service);
int AirplayServiceIsRunning(AirplayService* service);
