#include "RaopService.h"

#include "NetUtil.h"
#include "PlistLib.h"
#include "RecvSupport.h"

#include <openssl/crypto.h>

#include <cstring>
#include <ctime>

namespace {

struct Route {
    const char* method;
    const char* url; // null: any URL
    RaopHandler handler;
};

// Method and URL compared exactly; anything else gets the plain 200.
constexpr Route kRoutes[] = {
    {"POST", "/pair-setup", RaopOnPairSetup},
    {"POST", "/pair-verify", RaopOnPairVerify},
    {"GET", "/info", RaopOnInfo},
    {"GET", "/stream.xml", RaopOnStreamXml},
    {"OPTIONS", nullptr, RaopOnOptions},
    {"ANNOUNCE", nullptr, RaopOnAnnounce},
    {"SETUP", nullptr, RaopOnSetup},
    {"SET_PARAMETER", nullptr, RaopOnSetParameter},
    {"FLUSH", nullptr, RaopOnFlush},
    {"TEARDOWN", nullptr, RaopOnTeardown},
    {"RECORD", nullptr, RaopOnRecord},
    {"GET_PARAMETER", nullptr, RaopOnGetParameter},
    {"POST", "/feedback", RaopOnFeedback},
};

// "Thu Dec 17 07:05:09 2026": fixed English names whatever the process locale.
std::string DateText() {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    gmtime_r(&now, &t);
    char text[32];
    std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %04d", kDays[t.tm_wday % 7],
                  kMonths[t.tm_mon % 12], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
    return text;
}

void LogAddress(RecvLogger* logger, const char* label, const uint8_t* a, int length) {
    if (length == 4)
        RecvLog(logger, RECV_LOG_INFO, "%s%d.%d.%d.%d", label, a[0], a[1], a[2], a[3]);
    else if (length == 16)
        RecvLog(logger, RECV_LOG_INFO,
                "%s%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x", label, a[0],
                a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14],
                a[15]);
}

// False when the request is refused: the response then holds the 401.
bool RaopCheckAuth(RaopConnection* conn, const HttpRequest* request,
                   std::unique_ptr<HttpResponse>& response) {
    RecvLogger* logger = conn->service->logger.get();
    const char* authorization = request->Header("Authorization");
    if (authorization) {
        RecvLog(logger, RECV_LOG_DEBUG, "Our nonce: %s", conn->nonce);
        RecvLog(logger, RECV_LOG_DEBUG, "Authorization: %s", authorization);
    }
    const bool ok = DigestCheck("AppleTV", conn->service->password, conn->nonce, request->Method(),
                                request->Url(), authorization);
    if (ok) {
        conn->authPending = 0;
        RecvLog(logger, RECV_LOG_DEBUG, "Authentication successful!");
    } else {
        response = HttpResponseCreate("RTSP/1.0", 401, "Unauthorized");
        const std::string challenge = std::string("Digest realm=\"AppleTV\", nonce=\"") + conn->nonce + "\"";
        HttpResponseAddHeader(response.get(), "WWW-Authenticate", challenge.c_str());
        RecvLog(logger, RECV_LOG_DEBUG, "Authentication unsuccessful, sending Unauthorized");
    }
    RecvLog(logger, RECV_LOG_DEBUG, "Auth: %d", conn->authPending);
    return ok;
}

} // namespace

std::unique_ptr<ConnRecordHeader> RaopConnOpen(RaopService& service, std::span<const uint8_t> local,
                                               std::span<const uint8_t> remote) {
    auto conn = std::make_unique<RaopConnection>();
    conn->kind = CONN_KIND_RAOP;
    conn->service = &service;
    conn->authPending = static_cast<int>(std::strlen(service.password));
    LogAddress(service.logger.get(), "Raop Local: ", local.data(), int(local.size()));
    LogAddress(service.logger.get(), "Raop Remote: ", remote.data(), int(remote.size()));
    conn->localAddr.assign(local.begin(), local.end());
    conn->remoteAddr.assign(remote.begin(), remote.end());
    if (service.callbacks.onConnOpening && !service.callbacks.onConnOpening(conn.get(), conn->remoteAddr))
        return nullptr;
    const std::string nonce = DigestNonceCreate();
    std::memcpy(conn->nonce, nonce.data(), std::min<size_t>(nonce.size(), 32));
    PairingLoadIdentity(&conn->pairing, *service.identity);
    return conn;
}

void RaopHandleRequest(ConnRecordHeader& header, HttpRequest& requestRef,
                       std::unique_ptr<HttpResponse>& out) {
    auto* conn = static_cast<RaopConnection*>(&header);
    const HttpRequest* request = &requestRef;
    RecvLogger* logger = conn->service->logger.get();
    const std::string date = DateText();
    const std::string& method = request->Method();
    const std::string& url = request->Url();
    const char* cseq = request->Header("CSeq");
    if (method.empty() || !cseq) return;

    // Headers and bodies carry key material (pairing, stream set-up): debug level only.
    RecvLog(logger, RECV_LOG_DEBUG, "%s", std::string(83, '=').c_str());
    RecvLog(logger, RECV_LOG_DEBUG, "http request %s %s", method.c_str(), url.c_str());
    for (const auto& [name, value] : request->Headers())
        RecvLog(logger, RECV_LOG_DEBUG, "%s: %s", name.c_str(), value.c_str());
    int bodyLength = 0;
    const char* bodyBytes = HttpRequestBody(request, &bodyLength);
    RecvLog(logger, RECV_LOG_DEBUG, "data: %s",
            HexLower(reinterpret_cast<const uint8_t*>(bodyBytes), std::min(bodyLength, 2000)).c_str());

    auto response = HttpResponseCreate("RTSP/1.0", 200, "OK");
    std::string body;
    const bool allowed = method == "OPTIONS" || !conn->authPending || RaopCheckAuth(conn, request, response);
    if (allowed) {
        for (const Route& r : kRoutes)
            if (method == r.method && (!r.url || url == r.url)) {
                r.handler(conn, request, response.get(), &body);
                break;
            }
    }
    HttpResponseAddHeader(response.get(), "Server", "AirTunes/150.33");
    HttpResponseAddHeader(response.get(), "CSeq", cseq);
    HttpResponseAddHeader(response.get(), "Date", date.c_str());
    HttpResponseFinish(response.get(), body.data(), static_cast<int>(body.size()));
    OPENSSL_cleanse(body.data(), body.size());
    RecvLog(logger, RECV_LOG_DEBUG, "Handled request %s with URL %s", method.c_str(), url.c_str());
    out = std::move(response);
}

RaopService::~RaopService() {
    RaopServiceStop(this);
    // The server goes (with its connections' records) before the logger it writes to.
    server.reset();
    NetCleanup();
}

RaopConnection::~RaopConnection() {
    audio.reset();
    events.reset();
    OPENSSL_cleanse(sharedSecret, sizeof sharedSecret);
}

std::string RaopRemoteText(const RaopConnection* conn) {
    if (conn->remoteAddr.size() != 4) return {};
    const uint8_t* a = conn->remoteAddr.data();
    char text[64];
    std::snprintf(text, sizeof text, "%s %d.%d.%d.%d", "IN IP4", a[0], a[1], a[2], a[3]);
    return text;
}

std::unique_ptr<RaopService> RaopServiceCreate(int maxClients, const ReceiverCallbacks& callbacks,
                                               std::shared_ptr<const ReceiverIdentity> identity) {
    if (NetStartup() != 0) return nullptr;
    if (!callbacks.HasAudio()) return nullptr;
    PlistLibLoad(); // a missing library leaves the property-list replies without a body
    auto service = std::make_unique<RaopService>();
    service->identity = identity ? std::move(identity) : MakeReceiverIdentity();
    if (!service->identity) return nullptr;
    service->logger = RecvLoggerCreate();
    service->callbacks = callbacks;
    ConnServerCallbacks cb;
    cb.receiver = &service->callbacks;
    cb.onConnOpen = [s = service.get()](std::span<const uint8_t> local, std::span<const uint8_t> remote) {
        return RaopConnOpen(*s, local, remote);
    };
    cb.onRequest = RaopHandleRequest;
    service->server = std::make_unique<ConnServer>(service->logger.get(), cb, maxClients, 0);
    return service;
}

int RaopServiceStart(RaopService* service, uint16_t* port, const uint8_t* hwAddr, int hwAddrLen,
                     const char* password, int width, int height) {
    if (hwAddrLen < 0 || hwAddrLen > 6) return -1;
    if (password && std::strlen(password) > 64) return -1;
    std::memset(service->password, 0, sizeof service->password);
    if (password) std::strcpy(service->password, password);
    if (hwAddrLen > 0) std::memcpy(service->hwAddr, hwAddr, static_cast<size_t>(hwAddrLen));
    service->hwAddrLen = hwAddrLen;
    service->width = width;
    service->height = height;
    return service->server->Start(port);
}

void RaopServiceSetMirrorDataPort(RaopService* service, uint16_t port) {
    service->mirrorDataPort = port;
}

void RaopServiceStop(RaopService* service) {
    if (service->server) service->server->Stop();
}
int RaopServiceIsRunning(RaopService* service) {
    return service->server && service->server->IsRunning() ? 1 : 0;
}
void RaopServiceDropAll(RaopService* service) {
    if (service->server) service->server->DropAll();
}
void RaopServiceSetLogCallback(RaopService* service, RecvLogCallback callback) {
    RecvLoggerSetCallback(service->logger.get(), std::move(callback));
}
void RaopServiceSetLogLevel(RaopService* service, int level) {
    RecvLoggerSetLevel(service->logger.get(), level);
}
