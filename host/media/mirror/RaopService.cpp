/*
 * Turns the parsed requests of sender connections into RTSP responses. Create builds the service
 * and its connection server, whose open callback makes one RaopConnection per admitted client;
 * Start stores the password, hardware address and picture size before the server runs. A
 * connection's Serve leads to HandleRequest, which checks the password while authentication is
 * pending, picks a handler from the route table and adds the common headers. The nonce, the
 * pending flag and the stream objects live in the connection record, so authentication and set-up
 * belong to one connection and not to the sender's address.
 */
#include "RaopService.h"

#include "NetUtil.h"
#include "RecvSupport.h"

#include <openssl/crypto.h>

#include <cstring>
#include <ctime>

namespace {

// "Thu Dec 17 07:05:09 2026": fixed English names whatever the process locale.
std::string DateText() {
    // The order of both tables matters: tm_wday counts from Sunday as 0 and tm_mon from January as
    // 0.
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    // UTC, written into a local struct, so no static buffer is shared with other threads.
    gmtime_r(&now, &t);
    char text[32];
    // The day is padded with a blank, not a zero, and tm_year counts from 1900: 126 prints as
    // 2026. The remainders keep both table indexes in range.
    std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %04d", kDays[t.tm_wday % 7],
                  kMonths[t.tm_mon % 12], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
    return text;
}

// The length decides the notation: 4 bytes print as dotted decimal, 16 as eight groups of hex. Any
// other length logs nothing.
void LogAddress(RecvLogger* logger, const char* label, const uint8_t* a, int length) {
    if (length == 4)
        RecvLog(logger, RecvLogLevel::Info, "%s%d.%d.%d.%d", label, a[0], a[1], a[2], a[3]);
    else if (length == 16)
        RecvLog(logger, RecvLogLevel::Info,
                "%s%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x", label, a[0],
                a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14],
                a[15]);
}

} // namespace

// Method and URL compared exactly; anything else gets the plain 200.
const RaopService::Route RaopService::kRoutes[] = {
    {"POST", "/pair-setup", &RaopService::OnPairSetup},
    {"POST", "/pair-verify", &RaopService::OnPairVerify},
    {"GET", "/info", &RaopService::OnInfo},
    {"GET", "/stream.xml", &RaopService::OnStreamXml},
    {"OPTIONS", nullptr, &RaopService::OnOptions},
    {"ANNOUNCE", nullptr, &RaopService::OnAnnounce},
    {"SETUP", nullptr, &RaopService::OnSetup},
    {"SET_PARAMETER", nullptr, &RaopService::OnSetParameter},
    {"FLUSH", nullptr, &RaopService::OnFlush},
    {"TEARDOWN", nullptr, &RaopService::OnTeardown},
    {"RECORD", nullptr, &RaopService::OnRecord},
    {"GET_PARAMETER", nullptr, &RaopService::OnGetParameter},
    {"POST", "/feedback", &RaopService::OnFeedback},
};

// False when the request is refused: the response then holds the 401.
bool RaopService::CheckAuth(RaopConnection& conn, const HttpRequest& request,
                            std::unique_ptr<HttpResponse>& response) {
    RecvLogger* logger = FLogger.get();
    const char* authorization = request.Header("Authorization");
    if (authorization) {
        RecvLog(logger, RecvLogLevel::Debug, "Our nonce: %s", conn.FNonce.c_str());
        RecvLog(logger, RecvLogLevel::Debug, "Authorization: %s", authorization);
    }
    // A digest response covers the method and the URL besides the password and nonce, so both go
    // in exactly as the request gave them.
    const bool ok =
        DigestCheck("AppleTV", FPassword, conn.FNonce, request.Method(), request.Url(), authorization);
    if (ok) {
        // Zero makes HandleRequest skip this check for the connection's later requests.
        conn.FAuthPending = 0;
        RecvLog(logger, RecvLogLevel::Debug, "Authentication successful!");
    } else {
        // Takes the place of the 200 the caller prepared, which is destroyed here. The caller then
        // adds CSeq and the other common headers to this one.
        response = HttpResponseCreate("RTSP/1.0", 401, "Unauthorized");
        // The challenge carries this connection's own nonce, so the sender's retry has to arrive
        // on the same connection to match.
        const std::string challenge = "Digest realm=\"AppleTV\", nonce=\"" + conn.FNonce + "\"";
        HttpResponseAddHeader(response.get(), "WWW-Authenticate", challenge.c_str());
        RecvLog(logger, RecvLogLevel::Debug, "Authentication unsuccessful, sending Unauthorized");
    }
    RecvLog(logger, RecvLogLevel::Debug, "Auth: %d", conn.FAuthPending);
    return ok;
}

std::unique_ptr<RaopConnection> RaopService::OpenConnection(std::span<const uint8_t> local,
                                                            std::span<const uint8_t> remote) {
    auto conn = std::make_unique<RaopConnection>(this);
    // Serves as a flag: an 8-character password leaves 8 here and requests must authenticate, an
    // empty one leaves 0 and they need not.
    conn->FAuthPending = static_cast<int>(FPassword.size());
    LogAddress(FLogger.get(), "Raop Local: ", local.data(), int(local.size()));
    LogAddress(FLogger.get(), "Raop Remote: ", remote.data(), int(remote.size()));
    conn->FLocalAddr.assign(local.begin(), local.end());
    conn->FRemoteAddr.assign(remote.begin(), remote.end());
    // Both addresses are in the record before the owner is asked, because it receives the record
    // itself. A refusal destroys the record on return; the nonce and pairing state are made for
    // admitted clients alone.
    if (!FReceiver.OnConnOpening(conn.get(), conn->FRemoteAddr)) return nullptr;
    conn->FNonce = DigestNonceCreate().substr(0, 32);
    PairingLoadIdentity(&conn->FPairing, *FIdentity);
    return conn;
}

void RaopService::HandleRequest(RaopConnection& conn, HttpRequest& request,
                                std::unique_ptr<HttpResponse>& out) {
    RecvLogger* logger = FLogger.get();
    const std::string date = DateText();
    const std::string& method = request.Method();
    const std::string& url = request.Url();
    const char* cseq = request.Header("CSeq");
    // RTSP pairs a reply with its request by CSeq, so without one there is no reply the sender
    // could match.
    if (method.empty() || !cseq) return;

    // Headers and bodies carry key material (pairing, stream set-up): debug level only.
    RecvLog(logger, RecvLogLevel::Debug, "%s", std::string(83, '=').c_str());
    RecvLog(logger, RecvLogLevel::Debug, "http request %s %s", method.c_str(), url.c_str());
    for (const auto& [name, value] : request.Headers())
        RecvLog(logger, RecvLogLevel::Debug, "%s: %s", name.c_str(), value.c_str());
    int bodyLength = 0;
    const char* bodyBytes = HttpRequestBody(&request, &bodyLength);
    // The dump stops at 2000 body bytes, which is 4000 hex digits.
    RecvLog(logger, RecvLogLevel::Debug, "data: %s",
            HexLower(reinterpret_cast<const uint8_t*>(bodyBytes), std::min(bodyLength, 2000)).c_str());

    auto response = HttpResponseCreate("RTSP/1.0", 200, "OK");
    std::string body;
    // The order of the tests counts: OPTIONS passes without a password, and CheckAuth runs only
    // while authentication is pending. When it fails, it has already replaced the response with
    // the 401.
    const bool allowed = method == "OPTIONS" || !conn.FAuthPending || CheckAuth(conn, request, response);
    if (allowed) {
        // The first matching route wins. A refused request skips the table, so its 401 goes out
        // with an empty body.
        for (const Route& r : kRoutes)
            if (method == r.method && (!r.url || url == r.url)) {
                (this->*r.handler)(conn, request, *response, body);
                break;
            }
    }
    // From here on the sender's data connections are served.
    if (conn.FSessionSetUp && !conn.FHold) conn.FHold = SenderHold(FSenders, conn.FRemoteAddr);
    HttpResponseAddHeader(response.get(), "Server", "AirTunes/150.33");
    HttpResponseAddHeader(response.get(), "CSeq", cseq);
    HttpResponseAddHeader(response.get(), "Date", date.c_str());
    HttpResponseFinish(response.get(), body.data(), static_cast<int>(body.size()));
    // A body may hold key material, so the local copy is wiped once the response has been finished
    // from it; wiping it earlier would send zeros. OPENSSL_cleanse is used because a plain memset
    // before destruction may be optimised away.
    OPENSSL_cleanse(body.data(), body.size());
    RecvLog(logger, RecvLogLevel::Debug, "Handled request %s with URL %s", method.c_str(), url.c_str());
    out = std::move(response);
}

// The logger is made here, before Create builds the server that borrows a pointer to it.
RaopService::RaopService(ReceiverEvents& events, std::shared_ptr<const ReceiverIdentity> identity,
                         std::shared_ptr<const PlistLib> plist, std::shared_ptr<SetUpSenders> senders)
    : FReceiver(events), FIdentity(std::move(identity)), FPlist(std::move(plist)),
      FSenders(std::move(senders)), FLogger(RecvLoggerCreate()) {}

// Handlers use this object's members, so the server is stopped before anything is released.
// NetCleanup comes last and pairs with the NetStartup in Create, the one place that constructs a
// service.
RaopService::~RaopService() {
    Stop();
    // The server goes (with its connections' records) before the logger it writes to.
    FServer.reset();
    NetCleanup();
}

void RaopConnection::Serve(HttpRequest& request, std::unique_ptr<HttpResponse>& response) {
    if (FService) FService->HandleRequest(*this, request, response);
}

// The audio stream and the event server end first, while the rest of the record still exists; then
// the shared secret is wiped before its memory is released.
RaopConnection::~RaopConnection() {
    FAudio.reset();
    FEvents.reset();
    OPENSSL_cleanse(FSharedSecret.data(), FSharedSecret.size());
}

// Builds the form that RaopRtp::Create takes as its remote text. The longest result is 22
// characters, well within the buffer.
std::string RaopConnection::RemoteText() const {
    if (FRemoteAddr.size() != 4) return {};
    const uint8_t* a = FRemoteAddr.data();
    char text[64];
    std::snprintf(text, sizeof text, "%s %d.%d.%d.%d", "IN IP4", a[0], a[1], a[2], a[3]);
    return text;
}

std::unique_ptr<RaopService> RaopService::Create(int maxClients, ReceiverEvents& events,
                                                 std::shared_ptr<const ReceiverIdentity> identity,
                                                 std::shared_ptr<const PlistLib> plist,
                                                 std::shared_ptr<SetUpSenders> senders) {
    if (NetStartup() != 0) return nullptr;
    if (!identity) identity = MakeReceiverIdentity();
    if (!identity) return nullptr;
    // A missing library leaves the property-list replies without a body.
    if (!plist) plist = std::make_shared<const PlistLib>();
    if (!senders) senders = std::make_shared<SetUpSenders>();
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<RaopService> service(
        new RaopService(events, std::move(identity), std::move(plist), std::move(senders)));
    ConnServerCallbacks cb;
    cb.receiver = &events;
    // A plain pointer is enough for the callback: the service owns the server and destroys it in
    // its own destructor.
    RaopService* s = service.get();
    cb.onConnOpen = [s](std::span<const uint8_t> local,
                        std::span<const uint8_t> remote) -> std::unique_ptr<ConnRecord> {
        return s->OpenConnection(local, remote);
    };
    service->FServer = std::make_unique<ConnServer>(service->FLogger.get(), cb, maxClients, ConnMode::Text);
    return service;
}

// Both limits are checked before any member changes, so refused settings leave the earlier ones in
// place. A password of exactly 64 characters is accepted.
ServerStart RaopService::Start(uint16_t* port, const uint8_t* hwAddr, int hwAddrLen, const char* password,
                               int width, int height) {
    if (hwAddrLen < 0 || hwAddrLen > 6) return ServerStart::BadSettings;
    if (password && std::strlen(password) > 64) return ServerStart::BadSettings;
    FPassword = password ? password : "";
    // Fewer than 6 bytes replace just the leading ones, and a length of 0 keeps the address
    // already stored.
    if (hwAddrLen > 0) std::memcpy(FHwAddr.data(), hwAddr, static_cast<size_t>(hwAddrLen));
    FWidth = width;
    FHeight = height;
    return FServer->Start(port);
}

void RaopService::Stop() {
    if (FServer) FServer->Stop();
}
bool RaopService::IsRunning() const {
    return FServer && FServer->IsRunning();
}
void RaopService::DropAll() {
    if (FServer) FServer->DropAll();
}
void RaopService::SetLogCallback(RecvLogCallback callback) {
    RecvLoggerSetCallback(FLogger.get(), std::move(callback));
}
void RaopService::SetLogLevel(RecvLogLevel level) {
    RecvLoggerSetLevel(FLogger.get(), level);
}
