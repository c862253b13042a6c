// The receiver's HTTP service (port 7000) with its two stream servers: the mirroring data
// server (7100, mirror stream mode) and the side server (55556 or 55557 by turns, text mode)
// whose packets go straight to the receiver's mirrored-video callbacks. The HTTP server
// answers pair-verify, the server information and the video-playback requests.
#pragma once

#include "ConnServer.h"
#include "PairVerify.h"
#include "PlistLib.h"
#include "ReceiverEvents.h"
#include "RecvLogger.h"
#include "SetUpSenders.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// The service's three servers.
enum class AirplayServer { Http, Mirror, Side };

class AirplayService;

// One connection of the service, owned by the server that accepted it.
struct AirplayConnection : ConnRecord {
    // `service` null: a record that serves no requests (the handlers' tests).
    explicit AirplayConnection(AirplayService* service = nullptr, AirplayServer server = AirplayServer::Http)
        : ConnRecord(ConnKind::Airplay), FService(service), FServer(server) {}
    void Serve(HttpRequest& request, std::unique_ptr<HttpResponse>& response) override;

    AirplayService* const FService;
    const AirplayServer FServer;
    std::string FNonce;
    PairingRecord FPairing; // this connection's own pair-verify state
    SenderHold FHold;       // an HTTP connection's, taken once it completed a pairing
};

class AirplayService {
public:
    // Without an identity, a property-list library or a table of set-up senders the service
    // makes its own. The mirroring data and side servers serve only the senders in `senders`;
    // the HTTP server those and the ones the receiver admits (OnConnOpening).
    static std::unique_ptr<AirplayService> Create(int maxConnections, ReceiverEvents& events,
                                                  std::shared_ptr<const ReceiverIdentity> identity = nullptr,
                                                  std::shared_ptr<const PlistLib> plist = nullptr,
                                                  std::shared_ptr<SetUpSenders> senders = nullptr);
    // Stops the three servers.
    ~AirplayService();
    AirplayService(const AirplayService&) = delete;
    AirplayService& operator=(const AirplayService&) = delete;

    void SetLogLevel(RecvLogLevel level);
    void SetLogCallback(RecvLogCallback callback);
    // The data server listens on ServerPort(7100), the side server on ServerPort(55556 or
    // 55557). Returns the HTTP server's start result; BadSettings for an address over 6 bytes or
    // a password over 64 characters.
    ServerStart Start(uint16_t* port, const uint8_t* hwAddr, int hwAddrLen, const char* password);
    void Stop();
    void DropAll();
    bool IsRunning() const;

    // As bound by the last start, 0 when it failed.
    uint16_t MirrorPort() const { return FMirrorPort; }
    uint16_t SidePort() const { return FSidePort; }
    // Which side port the next start takes: each start, refused ones too, turns it. An owner
    // that makes a service per run carries it over, so the ports alternate between runs.
    bool SecondSidePort() const { return FSecondSidePort; }
    void SetSecondSidePort(bool second) { FSecondSidePort = second; }

    // The connection callbacks of all three servers (the fuzz targets call them directly). Null
    // refuses the client.
    std::unique_ptr<AirplayConnection> OpenConnection(std::span<const uint8_t> local,
                                                      std::span<const uint8_t> remote,
                                                      AirplayServer server = AirplayServer::Http);
    void HandleRequest(AirplayConnection& conn, HttpRequest& request,
                       std::unique_ptr<HttpResponse>& response);

private:
    AirplayService(ReceiverEvents& events, std::shared_ptr<const ReceiverIdentity> identity,
                   std::shared_ptr<const PlistLib> plist, std::shared_ptr<SetUpSenders> senders);
    bool Admits(AirplayServer server, std::span<const uint8_t> remote, ConnRecord* conn) const;

    void OnPairVerify(AirplayConnection& conn, const HttpRequest& request,
                      std::unique_ptr<HttpResponse>& response, std::string& body);
    void OnServerInfo(std::string& body) const;
    void OnPlay(AirplayConnection& conn, const HttpRequest& request);
    void OnPlaybackInfo(AirplayConnection& conn, std::string& body);

    ReceiverEvents& FReceiver; // outlives the service; the servers report mirrored video to it
    const std::shared_ptr<const ReceiverIdentity> FIdentity; // never null
    const std::shared_ptr<const PlistLib> FPlist;            // never null; may hold no library
    const std::shared_ptr<SetUpSenders> FSenders;            // never null
    std::unique_ptr<RecvLogger> FLogger;
    std::unique_ptr<ConnServer> FHttp;
    std::unique_ptr<ConnServer> FMirror;
    std::unique_ptr<ConnServer> FSide;
    std::string FPassword; // stored; no request of this service uses it
    std::atomic<uint16_t> FMirrorPort{0};
    std::atomic<uint16_t> FSidePort{0};
    bool FSecondSidePort = false;
    // The rate "/rate" set (1 after a forwarded "/play"), reported by "/playback-info".
    std::atomic<int32_t> FPlaying{0};
};
