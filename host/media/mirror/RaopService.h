// The receiver's RTSP endpoint for its senders (port 5000): capabilities, stream description
// and set-up, record, flush, parameters and teardown, plus pairing and device information on
// the same connections. One ConnServer in text mode runs every handler on its thread.
#pragma once

#include "ConnServer.h"
#include "EventServer.h"
#include "PairVerify.h"
#include "RaopRtp.h"
#include "ReceiverCallbacks.h"
#include "RecvLogger.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct RaopService {
    ReceiverCallbacks callbacks;
    std::shared_ptr<const ReceiverIdentity> identity; // never null
    std::unique_ptr<RecvLogger> logger;
    std::unique_ptr<ConnServer> server;
    uint8_t hwAddr[6] = {};
    int hwAddrLen = 0;
    int height = 0;
    int width = 0;
    char password[65] = {}; // empty: no authentication
    // The port the mirroring data server actually listens on, reported in stream set-ups.
    std::atomic<uint16_t> mirrorDataPort{7100};
    // Stops the server.
    ~RaopService();
};

struct RaopConnection : ConnRecordHeader {
    RaopService* service = nullptr;
    std::unique_ptr<RaopRtp> audio;
    std::unique_ptr<EventServer> events;
    std::vector<uint8_t> localAddr;
    std::vector<uint8_t> remoteAddr;
    int authPending = 0;
    char nonce[33] = {};
    uint16_t controlPort = 0;
    uint16_t timingPort = 0;
    uint16_t dataPort = 7100;
    uint16_t eventPort = 0;
    // No exchange gives the receiver a sender's session key: streams are keyed from zeros.
    uint8_t sessionKey[16] = {};
    uint8_t sessionIv[16] = {};
    uint8_t audioKey[16] = {};
    uint8_t audioIv[16] = {};
    uint8_t sharedSecret[32] = {};
    PairingRecord pairing; // this connection's own pair-verify state
    ~RaopConnection();
};

// Null when a required audio entry (onAudioInit, onAudioData, onAudioStop) is empty. Without an
// identity the service makes one of its own.
std::unique_ptr<RaopService> RaopServiceCreate(int maxClients, const ReceiverCallbacks& callbacks,
                                               std::shared_ptr<const ReceiverIdentity> identity = nullptr);
// -1 for a hardware address over 6 bytes or a password over 64 characters; otherwise what
// ConnServer::Start returns (the bound port written back to *port).
int RaopServiceStart(RaopService* service, uint16_t* port, const uint8_t* hwAddr, int hwAddrLen,
                     const char* password, int width, int height);
void RaopServiceSetMirrorDataPort(RaopService* service, uint16_t port);
void RaopServiceStop(RaopService* service);
int RaopServiceIsRunning(RaopService* service);
void RaopServiceDropAll(RaopService* service);
void RaopServiceSetLogLevel(RaopService* service, int level);
void RaopServiceSetLogCallback(RaopService* service, RecvLogCallback callback);

// The ConnServer callbacks of the service. Null refuses the client.
std::unique_ptr<ConnRecordHeader> RaopConnOpen(RaopService& service, std::span<const uint8_t> local,
                                               std::span<const uint8_t> remote);
// Leaves the response null for a request without method or CSeq.
void RaopHandleRequest(ConnRecordHeader& conn, HttpRequest& request, std::unique_ptr<HttpResponse>& response);

// Handlers, each adding its headers to the response and leaving any body in *body.
using RaopHandler = void (*)(RaopConnection* conn, const HttpRequest* request, HttpResponse* response,
                             std::string* body);
void RaopOnOptions(RaopConnection*, const HttpRequest*, HttpResponse*, std::string*);
void RaopOnAnnounce(RaopConnection*, const HttpRequest*, HttpResponse*, std::string*);
void RaopOnSetup(RaopConnection*, const HttpRequest*, HttpResponse*, std::string*);
void RaopOnRecord(RaopConnection*, const HttpRequest*, HttpResponse*, std::string*);
void RaopOnFlush(RaopConnection*, const HttpRequest*, HttpResponse*, std::string*);
void RaopOnGetParameter(RaopConnection*, const HttpRequest*, HttpResponse*, std::string*);
void RaopOnSetParameter(RaopConnection*, const HttpRequest*, HttpResponse*, std::string*);
void RaopOnTeardown(RaopConnection*, const HttpRequest*, HttpResponse*, std::string*);
void RaopOnFeedback(RaopConnection*, const HttpRequest*, HttpResponse*, std::string*);
void RaopOnPairSetup(RaopConnection*, const HttpRequest*, HttpResponse*, std::string*);
void RaopOnPairVerify(RaopConnection*, const HttpRequest*, HttpResponse*, std::string*);
void RaopOnInfo(RaopConnection*, const HttpRequest*, HttpResponse*, std::string*);
void RaopOnStreamXml(RaopConnection*, const HttpRequest*, HttpResponse*, std::string*);

// "IN IP4 a.b.c.d" for an IPv4 peer, empty for any other.
std::string RaopRemoteText(const RaopConnection* conn);
