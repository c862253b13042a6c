/*
 * Admits clients to the three servers and answers the requests that reach them. A new connection
 * goes through OpenConnection, which notes both addresses, asks Admits and only then prepares the
 * pairing state; its requests come back through AirplayConnection::Serve to HandleRequest, which
 * picks a handler by method and URL. The handlers fill one body string that HandleRequest attaches
 * at the end. FPlaying is shared by all connections, so a rate set on one shows in the playback
 * information of another. Create builds the servers, and nothing listens until Start.
 */
#include "AirplayService.h"

#include "NetUtil.h"
#include "PlistDoc.h"
#include "Ports.h"
#include "RecvSupport.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The byte count picks the format: 4 bytes print as dotted decimal after `v4`, 16 bytes as eight
// hexadecimal groups after `v6`. An address of another length logs nothing.
void LogAddress(RecvLogger* logger, const char* v4, const char* v6, const uint8_t* a, int length) {
    if (length == 4)
        RecvLog(logger, RecvLogLevel::Info, "%s%d.%d.%d.%d", v4, a[0], a[1], a[2], a[3]);
    else if (length == 16)
        RecvLog(logger, RecvLogLevel::Info,
                "%s%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x", v6, a[0], a[1],
                a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14], a[15]);
}

// The whole number at position `at` of the text, when one is there.
std::optional<long> NumberAt(const std::string& text, size_t at) {
    // A text that ends at or before `at` has no number, and the pointer below must not pass its
    // end: "/rate" has 5 characters, so position 12 gives nothing.
    if (text.size() <= at) return std::nullopt;
    const char* start = text.c_str() + at;
    char* end = nullptr;
    const long value = std::strtol(start, &end, 10);
    // strtol leaves `end` at the start when it finds no digits, which tells a missing number from
    // a real 0. Text after the digits is ignored: "/scrub?position=12.5" read at 16 gives 12.
    if (end == start) return std::nullopt;
    return value;
}

} // namespace

// The pairing state lives in the connection, so the steps of one exchange must arrive on the same
// connection. A completed pairing only sets FSessionSetUp here; HandleRequest turns it into a
// sender hold before the same request ends.
void AirplayService::OnPairVerify(AirplayConnection& conn, const HttpRequest& request,
                                  std::unique_ptr<HttpResponse>& response, std::string& body) {
    const PairVerifyOutcome outcome =
        PairVerifyAnswer(&conn.FPairing, FLogger.get(), request.Body(), response.get(), &body);
    // A too short request gets a new response object, so whatever was put on the first one is
    // dropped with it.
    if (outcome == PairVerifyOutcome::TooShort)
        response = HttpResponseCreate("HTTP/1.1", 400, "Bad Request");
    else if (outcome == PairVerifyOutcome::Verified)
        conn.FSessionSetUp = true;
}

// The values are constants, the same for every sender and independent of the picture area the host
// chose. The XML text is only an intermediate form: the sender gets the binary property list.
void AirplayService::OnServerInfo(std::string& body) const {
    PlistXmlWriter w;
    w.BeginDict();
    w.Key("width");
    w.Integer(1280);
    w.Key("height");
    w.Integer(720);
    w.Key("version");
    w.String("110.92");
    w.EndDict();
    body = PlistXmlToBin(*FPlist, w.Finish());
}

// Accepts two forms of request, a binary property list or plain header-like text. It has no access
// to the response, so a request that starts nothing is still answered with 200.
void AirplayService::OnPlay(AirplayConnection& conn, const HttpRequest& request) {
    if (!FReceiver.PlaysVideo()) return;
    const char* type = request.Header("Content-Type");
    const std::string& data = request.Body();
    if (type && std::strcmp(type, "application/x-apple-binary-plist") == 0) {
        const PlistLib& lib = *FPlist;
        // `root` owns the parsed tree and the lookups below only point into it, so it has to stay
        // alive until the last of them is done.
        const PlistNode root = PlistParseBin(lib, data.data(), data.size());
        const auto itemType = PlistString(lib, PlistDictItem(lib, root.Get(), "itemType"));
        const auto path = PlistString(lib, PlistDictItem(lib, root.Get(), "path"));
        const auto location = PlistString(lib, PlistDictItem(lib, root.Get(), "Content-Location"));
        const auto start = PlistReal(lib, PlistDictItem(lib, root.Get(), "Start-Position-Seconds"));
        // This is a prefix test: any item type that begins with "purchased" passes, and a shorter
        // one fails.
        const bool purchased = itemType && itemType->compare(0, 9, "purchased") == 0;
        const bool control = path && path->find("iTunes_Control") != std::string::npos;
        // The forwarded call needs a location to play.
        if ((purchased || control) && location) {
            // The start goes over in milliseconds as the last argument, with the fraction at 0:
            // 12.5 seconds become 12500. The text form below does the reverse, passing a fraction
            // and 0 milliseconds.
            FReceiver.OnVideoPlay(&conn, location->c_str(), 0.0f, start.value_or(0.0) * 1000.0);
            FPlaying = 1;
        }
        // A property list that was not forwarded ends here too, so its bytes are never searched as
        // text.
        return;
    }
    static constexpr char kLocation[] = "Content-Location: ";
    // The location line must open the body. sizeof counts the terminating zero, hence the minus
    // one: 18 characters are compared and skipped.
    if (data.compare(0, sizeof kLocation - 1, kLocation) != 0) return;
    const size_t from = sizeof kLocation - 1;
    // The location ends at the first space, carriage return or line feed; without one it runs to
    // the end of the body.
    const size_t to = data.find_first_of(" \r\n", from);
    const std::string location = data.substr(from, to == std::string::npos ? std::string::npos : to - from);
    if (location.empty()) return;
    float fraction = 0;
    const size_t position = data.find("Start-Position: ");
    // 16 is the length of "Start-Position: ". A missing or unreadable number leaves the fraction
    // at 0, the beginning.
    if (position != std::string::npos) fraction = std::strtof(data.c_str() + position + 16, nullptr);
    FReceiver.OnVideoPlay(&conn, location.c_str(), fraction, 0.0);
    FPlaying = 1;
}

// Times are whole seconds: the receiver's milliseconds are divided as integers, so a duration of
// 61999 is reported as 61.
void AirplayService::OnPlaybackInfo(AirplayConnection& conn, std::string& body) {
    const bool plays = FReceiver.PlaysVideo();
    const int duration = plays ? FReceiver.VideoDuration(&conn) / 1000 : 0;
    int position = plays ? FReceiver.VideoPosition(&conn) / 1000 : 0;
    // Read once, because another connection may change the rate meanwhile; the position and the
    // rate in one reply then agree.
    const int32_t playing = FPlaying;
    // A running video is reported one second further on: 5400 ms gives 5 when paused and 6 while
    // the rate is not 0.
    if (playing) position += 1;
    // Writes an array with one range from 0 to the full duration. It serves both the loaded and
    // the seekable ranges, so the whole video counts as loaded from the start.
    const auto range = [&](PlistXmlWriter& w) {
        w.BeginArray();
        w.BeginDict();
        w.Key("duration");
        w.Real(duration);
        w.Key("start");
        w.Real(0.0);
        w.EndDict();
        w.EndArray();
    };
    PlistXmlWriter w;
    w.BeginDict();
    w.Key("duration");
    w.Real(duration);
    w.Key("loadedTimeRanges");
    range(w);
    w.Key("playbackBufferEmpty");
    w.Bool(true);
    w.Key("playbackBufferFull");
    w.Bool(false);
    w.Key("playbackLikelyToKeepUp");
    w.Bool(true);
    w.Key("position");
    w.Real(position);
    w.Key("rate");
    w.Real(playing);
    w.Key("readyToPlay");
    w.Bool(true);
    w.Key("seekableTimeRanges");
    range(w);
    w.EndDict();
    body = PlistXmlToBin(*FPlist, w.Finish());
}

// An address that already holds a set-up passes at once, without asking the receiver again. This
// check has to come first, since it is the only way in for the mirroring data and side
// connections.
bool AirplayService::Admits(AirplayServer server, std::span<const uint8_t> remote, ConnRecord* conn) const {
    if (FSenders->Holds(remote)) return true;
    // A data connection belongs to a stream a control connection set up: from anyone else it
    // would only hold a slot.
    if (server != AirplayServer::Http) {
        RecvLog(FLogger.get(), RecvLogLevel::Info, "No set-up from this address: data connection refused");
        return false;
    }
    // The HTTP port admits whom the RTSP port admits.
    return FReceiver.OnConnOpening(conn, remote);
}

std::unique_ptr<AirplayConnection> AirplayService::OpenConnection(std::span<const uint8_t> local,
                                                                  std::span<const uint8_t> remote,
                                                                  AirplayServer server) {
    // The record exists before the admission check because the receiver is given it along with the
    // address.
    auto conn = std::make_unique<AirplayConnection>(this, server);
    LogAddress(FLogger.get(), "_Local: ", "Local: ", local.data(), int(local.size()));
    LogAddress(FLogger.get(), "_Remote: ", "Remote: ", remote.data(), int(remote.size()));
    conn->FLocalAddr.assign(local.begin(), local.end());
    conn->FRemoteAddr.assign(remote.begin(), remote.end());
    // Returning null destroys the record and refuses the client. The nonce and the identity are
    // prepared after this point, so a refused client costs neither.
    if (!Admits(server, conn->FRemoteAddr, conn.get())) return nullptr;
    conn->FNonce = DigestNonceCreate().substr(0, 32);
    PairingLoadIdentity(&conn->FPairing, *FIdentity);
    return conn;
}

// A record without a service leaves the response as it was passed in.
void AirplayConnection::Serve(HttpRequest& request, std::unique_ptr<HttpResponse>& response) {
    if (FService) FService->HandleRequest(*this, request, response);
}

// Starts from a 200 response and an empty body, and lets the matching handler change either. A
// request that matches no branch is therefore answered with 200 and no body.
void AirplayService::HandleRequest(AirplayConnection& conn, HttpRequest& request,
                                   std::unique_ptr<HttpResponse>& out) {
    const bool plays = FReceiver.PlaysVideo();
    auto response = HttpResponseCreate("HTTP/1.1", 200, "OK");
    const std::string& method = request.Method();
    const std::string& url = request.Url();
    RecvLog(FLogger.get(), RecvLogLevel::Info, "Method: %s uri: %s", method.c_str(), url.c_str());
    std::string body;
    if (method == "POST" && url == "/pair-verify") {
        OnPairVerify(conn, request, response, body);
    } else if (method == "GET" && url == "/server-info") {
        OnServerInfo(body);
    } else if (method == "POST" && url == "/play") {
        OnPlay(conn, request);
    } else if (method == "POST" && url == "/stop") {
        if (plays) FReceiver.OnVideoStop(&conn);
    } else if (method == "POST" && url.rfind("/scrub", 0) == 0) {
        // "/scrub?position=" carries the seconds; without a number nothing moves.
        if (const auto seconds = NumberAt(url, 16); seconds && plays)
            FReceiver.OnVideoScrub(&conn, static_cast<int>(*seconds * 1000));
    } else if (method == "POST" && url.rfind("/rate", 0) == 0) {
        // "/rate?value=" carries the rate; without a number nothing changes.
        if (const auto rate = NumberAt(url, 12)) {
            // The rate is kept as a whole number, so "/rate?value=1.000000" stores 1 and resumes,
            // while 0.5 stores 0 and pauses. It is stored even when the receiver plays no video.
            FPlaying = static_cast<int32_t>(*rate);
            if (*rate != 0 && plays) FReceiver.OnVideoResume(&conn);
            if (*rate == 0 && plays) FReceiver.OnVideoPause(&conn);
        }
    } else if (method == "GET" && url == "/playback-info") {
        OnPlaybackInfo(conn, body);
    }
    // A pairing on the HTTP port lets the sender's data connections in.
    if (conn.FServer == AirplayServer::Http && conn.FSessionSetUp && !conn.FHold)
        conn.FHold = SenderHold(FSenders, conn.FRemoteAddr);
    // The wipe must follow this call, which still reads the body. OPENSSL_cleanse is used because
    // a compiler may drop a plain memset on a string that is about to be destroyed.
    HttpResponseFinish(response.get(), body.data(), static_cast<int>(body.size()));
    OPENSSL_cleanse(body.data(), body.size());
    out = std::move(response);
}

// Leaves the three servers unset: their callbacks need the address of the finished object, so
// Create adds them afterwards.
AirplayService::AirplayService(ReceiverEvents& events, std::shared_ptr<const ReceiverIdentity> identity,
                               std::shared_ptr<const PlistLib> plist, std::shared_ptr<SetUpSenders> senders)
    : FReceiver(events), FIdentity(std::move(identity)), FPlist(std::move(plist)),
      FSenders(std::move(senders)), FLogger(RecvLoggerCreate()) {}

AirplayService::~AirplayService() {
    Stop();
    // The servers go (with their connections' records) before the logger they write to.
    FHttp.reset();
    FMirror.reset();
    FSide.reset();
    // The network goes last, once no server is left that could still use a socket.
    NetCleanup();
}

std::unique_ptr<AirplayService> AirplayService::Create(int maxConnections, ReceiverEvents& events,
                                                       std::shared_ptr<const ReceiverIdentity> identity,
                                                       std::shared_ptr<const PlistLib> plist,
                                                       std::shared_ptr<SetUpSenders> senders) {
    if (NetStartup() != 0) return nullptr;

    if (!identity) identity = MakeReceiverIdentity();
    if (!identity) return nullptr;
    // A missing library leaves the property-list replies without a body.
    if (!plist) plist = std::make_shared<const PlistLib>();
    if (!senders) senders = std::make_shared<SetUpSenders>();
    std::unique_ptr<AirplayService> service(
        new AirplayService(events, std::move(identity), std::move(plist), std::move(senders)));
    // The callbacks keep this raw pointer. It stays valid because the service owns the servers and
    // destroys them in its own destructor; handing the unique_ptr to the caller does not move the
    // object.
    AirplayService* s = service.get();
    // The three servers share one open callback that differs only in the server value it carries.
    // That value lets Admits tell a control connection from a data connection.
    const auto callbacksOf = [s](AirplayServer server) {
        ConnServerCallbacks cb;
        cb.receiver = &s->FReceiver;
        cb.onConnOpen = [s, server](std::span<const uint8_t> local,
                                    std::span<const uint8_t> remote) -> std::unique_ptr<ConnRecord> {
            return s->OpenConnection(local, remote, server);
        };
        return cb;
    };
    RecvLogger* logger = service->FLogger.get();
    service->FHttp = std::make_unique<ConnServer>(logger, callbacksOf(AirplayServer::Http), maxConnections,
                                                  ConnMode::Text);
    service->FMirror = std::make_unique<ConnServer>(logger, callbacksOf(AirplayServer::Mirror),
                                                    maxConnections, ConnMode::MirrorStream);
    service->FSide = std::make_unique<ConnServer>(logger, callbacksOf(AirplayServer::Side), maxConnections,
                                                  ConnMode::Text);
    return service;
}

void AirplayService::SetLogCallback(RecvLogCallback callback) {
    RecvLoggerSetCallback(FLogger.get(), std::move(callback));
}
void AirplayService::SetLogLevel(RecvLogLevel level) {
    RecvLoggerSetLevel(FLogger.get(), level);
}

// The data and side servers start before the HTTP server, so MirrorPort and SidePort are settled
// before the first request can arrive.
ServerStart AirplayService::Start(uint16_t* port, const uint8_t* /*hwAddr*/, int hwAddrLen,
                                  const char* password) {
    // Turned before the settings are checked. From a fresh service the starts take 55556, 55557,
    // then 55556 again.
    const bool second = FSecondSidePort;
    FSecondSidePort = !second;
    uint16_t side = ServerPort(second ? 55557 : 55556);
    // The hardware address is only checked: nothing this service answers reports it.
    if (hwAddrLen < 0 || hwAddrLen > 6) return ServerStart::BadSettings;
    if (password && std::strlen(password) > 64) return ServerStart::BadSettings;
    FPassword = password ? password : "";
    uint16_t mirror = ServerPort(7100);
    // A server still running from before keeps its port; one that cannot listen has none.
    const ServerStart mirrorStarted = FMirror->Start(&mirror);
    // A failure here does not end the start, and the result returned below is the HTTP server's
    // alone. A caller learns of a failed data or side server from its port being 0.
    if (mirrorStarted != ServerStart::AlreadyRunning)
        FMirrorPort = mirrorStarted == ServerStart::Started ? mirror : 0;
    const ServerStart sideStarted = FSide->Start(&side);
    if (sideStarted != ServerStart::AlreadyRunning)
        FSidePort = sideStarted == ServerStart::Started ? side : 0;
    return FHttp->Start(port);
}

void AirplayService::Stop() {
    // A null entry is possible when destruction follows a Create that failed before all three
    // servers were made.
    for (ConnServer* server : {FHttp.get(), FMirror.get(), FSide.get()})
        if (server) server->Stop();
}

void AirplayService::DropAll() {
    for (ConnServer* server : {FHttp.get(), FMirror.get(), FSide.get()})
        if (server) server->DropAll();
}

// Only the HTTP server counts: this stays true when the data or side server could not listen.
bool AirplayService::IsRunning() const {
    return FHttp && FHttp->IsRunning();
}
