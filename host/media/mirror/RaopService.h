// The receiver's RTSP endpoint for its senders (port 5000): capabilities, stream description
// and set-up, record, flush, parameters and teardown, plus pairing and device information on
// the same connections. One ConnServer in text mode runs every handler on its thread.
#pragma once

#include "ConnServer.h"
#include "EventServer.h"
#include "PairVerify.h"
#include "PlistLib.h"
#include "RaopRtp.h"
#include "ReceiverEvents.h"
#include "RecvLogger.h"
#include "SetUpSenders.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class RaopService;

// How a RECORD left the connection: recording from an ".sdp/" URL keeps the connection open
// after a request that does not parse.
enum class RaopSessionMode { None, Record, RecordSdp };

// One connection of the service, owned by the server that accepted it.
struct RaopConnection : ConnRecord {
    // `service` null: a record that serves no requests (the handlers' tests).
    explicit RaopConnection(RaopService* service = nullptr) : ConnRecord(ConnKind::Raop), FService(service) {}
    ~RaopConnection() override;
    void Serve(HttpRequest& request, std::unique_ptr<HttpResponse>& response) override;
    bool KeepsOpenAfterParseError() const override { return FSessionMode == RaopSessionMode::RecordSdp; }
    // "IN IP4 a.b.c.d" for an IPv4 peer, empty for any other.
    std::string RemoteText() const;

    RaopService* const FService;
    RaopSessionMode FSessionMode = RaopSessionMode::None;
    std::unique_ptr<RaopRtp> FAudio;
    std::unique_ptr<EventServer> FEvents;
    int FAuthPending = 0; // the password's length until a request authenticates
    std::string FNonce;
    uint16_t FControlPort = 0;
    uint16_t FTimingPort = 0;
    uint16_t FDataPort = 7100;
    uint16_t FEventPort = 0;
    // No exchange gives the receiver a sender's session key: streams are keyed from zeros.
    std::array<uint8_t, 16> FSessionKey{};
    std::array<uint8_t, 16> FSessionIv{};
    std::array<uint8_t, 16> FAudioKey{};
    std::array<uint8_t, 16> FAudioIv{};
    std::array<uint8_t, 32> FSharedSecret{};
    PairingRecord FPairing; // this connection's own pair-verify state
    SenderHold FHold;       // taken once the connection completed a set-up
};

class RaopService {
public:
    // Without an identity, a property-list library or a table of set-up senders the service
    // makes its own. A connection that completes a set-up is entered in `senders` while it lasts.
    static std::unique_ptr<RaopService> Create(int maxClients, ReceiverEvents& events,
                                               std::shared_ptr<const ReceiverIdentity> identity = nullptr,
                                               std::shared_ptr<const PlistLib> plist = nullptr,
                                               std::shared_ptr<SetUpSenders> senders = nullptr);
    // Stops the server.
    ~RaopService();
    RaopService(const RaopService&) = delete;
    RaopService& operator=(const RaopService&) = delete;

    // BadSettings for a hardware address over 6 bytes or a password over 64 characters; otherwise
    // what ConnServer::Start returns (the bound port written back to *port).
    ServerStart Start(uint16_t* port, const uint8_t* hwAddr, int hwAddrLen, const char* password, int width,
                      int height);
    // The port the mirroring data server actually listens on, reported in stream set-ups.
    void SetMirrorDataPort(uint16_t port) { FMirrorDataPort = port; }
    uint16_t MirrorDataPort() const { return FMirrorDataPort; }
    void Stop();
    bool IsRunning() const;
    void DropAll();
    void SetLogLevel(RecvLogLevel level);
    void SetLogCallback(RecvLogCallback callback);
    // The picture area the last start was given, reported by "/info".
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }

    // What the server's connections call (the fuzz targets call them directly). Null refuses
    // the client.
    std::unique_ptr<RaopConnection> OpenConnection(std::span<const uint8_t> local,
                                                   std::span<const uint8_t> remote);
    // Leaves the response null for a request without method or CSeq.
    void HandleRequest(RaopConnection& conn, HttpRequest& request, std::unique_ptr<HttpResponse>& response);

private:
    RaopService(ReceiverEvents& events, std::shared_ptr<const ReceiverIdentity> identity,
                std::shared_ptr<const PlistLib> plist, std::shared_ptr<SetUpSenders> senders);

    // Handlers, each adding its headers to the response and leaving any body in `body`.
    using Handler = void (RaopService::*)(RaopConnection& conn, const HttpRequest& request,
                                          HttpResponse& response, std::string& body);
    struct Route {
        const char* method;
        const char* url; // null: any URL
        Handler handler;
    };
    static const Route kRoutes[];

    bool CheckAuth(RaopConnection& conn, const HttpRequest& request, std::unique_ptr<HttpResponse>& response);
    void OnOptions(RaopConnection&, const HttpRequest&, HttpResponse&, std::string&);
    void OnAnnounce(RaopConnection&, const HttpRequest&, HttpResponse&, std::string&);
    void OnSetup(RaopConnection&, const HttpRequest&, HttpResponse&, std::string&);
    void OnRecord(RaopConnection&, const HttpRequest&, HttpResponse&, std::string&);
    void OnFlush(RaopConnection&, const HttpRequest&, HttpResponse&, std::string&);
    void OnGetParameter(RaopConnection&, const HttpRequest&, HttpResponse&, std::string&);
    void OnSetParameter(RaopConnection&, const HttpRequest&, HttpResponse&, std::string&);
    void OnTeardown(RaopConnection&, const HttpRequest&, HttpResponse&, std::string&);
    void OnFeedback(RaopConnection&, const HttpRequest&, HttpResponse&, std::string&);
    void OnPairSetup(RaopConnection&, const HttpRequest&, HttpResponse&, std::string&);
    void OnPairVerify(RaopConnection&, const HttpRequest&, HttpResponse&, std::string&);
    void OnInfo(RaopConnection&, const HttpRequest&, HttpResponse&, std::string&);
    void OnStreamXml(RaopConnection&, const HttpRequest&, HttpResponse&, std::string&);
    // The steps of a set-up.
    void SetupTransport(RaopConnection& conn, const HttpRequest& request, HttpResponse& response);
    void SetupPlist(RaopConnection& conn, const HttpRequest& request, HttpResponse& response,
                    std::string& body, double senderVersion);
    void AudioSetUp(RaopConnection& conn, plist_t stream, HttpResponse& response);
    void EventServerSetUp(RaopConnection& conn, const std::string& remote, HttpResponse& response);

    ReceiverEvents& FReceiver;                               // outlives the service
    const std::shared_ptr<const ReceiverIdentity> FIdentity; // never null
    const std::shared_ptr<const PlistLib> FPlist;            // never null; may hold no library
    const std::shared_ptr<SetUpSenders> FSenders;            // never null
    std::unique_ptr<RecvLogger> FLogger;
    std::unique_ptr<ConnServer> FServer;
    // Set by Start before the server runs; read by the handlers on its thread.
    std::array<uint8_t, 6> FHwAddr{};
    int FHeight = 0;
    int FWidth = 0;
    std::string FPassword; // empty: no authentication
    std::atomic<uint16_t> FMirrorDataPort{7100};
};
