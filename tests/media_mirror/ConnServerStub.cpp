// A stand-in owner for the connection server, run by conn_server_peer.py: three servers (RAOP
// text, AirPlay text, mirroring data stream) on free ports, a stub service that echoes each
// request as JSON, and a record of every callback and log line served at "/events".
//   ConnServerStub [--high-fds] [--signals] [--bounds-ms N]
// "/setup" marks the connection as one that completed a session set-up, as does a mirroring
// configuration that begins "setup".
// --bounds-ms sets the request, eviction and write bounds to N ms, so the peer need not wait
// out the real ones.
// prints {"raop": port, "airplay": port, "mirror": port} and runs until stdin closes.
#include "ConnServer.h"
#include "MirrorCrypto.h"
#include "TestHex.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>

namespace {

std::mutex GEventsLock; // guards GEvents; taken by every server thread
QJsonArray GEvents;

void Record(QJsonObject event) {
    std::lock_guard lock(GEventsLock);
    GEvents.append(event);
}

void OnLog(RecvLogLevel level, const char* message) {
    Record({{"e", "log"}, {"level", static_cast<int>(level)}, {"text", QString::fromUtf8(message)}});
}

ConnServer* GDropTarget = nullptr; // the AirPlay server: "/dropall" closes all its connections

struct StubConn;
void OnRequest(StubConn& connRef, HttpRequest& requestRef, std::unique_ptr<HttpResponse>& response);

// "/mode2" keeps the connection open after a request that does not parse.
struct StubConn : ConnRecord {
    explicit StubConn(ConnKind kind) : ConnRecord(kind) {}
    ~StubConn() override { Record({{"e", "close"}, {"kind", static_cast<int>(Kind())}}); }
    void Serve(HttpRequest& request, std::unique_ptr<HttpResponse>& response) override {
        OnRequest(*this, request, response);
    }
    bool KeepsOpenAfterParseError() const override { return FMode2; }
    bool FMode2 = false;
};

QString Sha512Hex(const uint8_t* bytes, int length) {
    return QString::fromStdString(ToHex(Sha512Of(std::span(bytes, static_cast<size_t>(length)))));
}

void OnMirrorCodec(ConnRecord* conn, std::span<uint8_t> bytes, PayloadKind kind) {
    const int length = static_cast<int>(bytes.size());
    // A configuration that begins "setup" stands for an admitted sender's stream.
    if (std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()).starts_with("setup"))
        conn->FSessionSetUp = true;
    Record({{"e", "codec"},
            {"len", length},
            {"kind", static_cast<int>(kind)},
            {"sha", Sha512Hex(bytes.data(), length)}});
}
void OnMirrorFrame(ConnRecord*, std::span<uint8_t> bytes, PayloadKind kind) {
    const int length = static_cast<int>(bytes.size());
    Record({{"e", "frame"},
            {"len", length},
            {"kind", static_cast<int>(kind)},
            {"sha", Sha512Hex(bytes.data(), length)}});
}
void OnConnLost(ConnRecord* conn) {
    Record({{"e", "lost"}, {"kind", static_cast<int>(conn->Kind())}});
}

std::unique_ptr<ConnRecord> OnConnOpen(ConnKind kind, std::span<const uint8_t> local,
                                       std::span<const uint8_t> remote) {
    auto conn = std::make_unique<StubConn>(kind);
    Record({{"e", "open"},
            {"kind", static_cast<int>(kind)},
            {"local", static_cast<int>(local.size())},
            {"remote", QString::fromStdString(ToHex(remote.data(), remote.size()))}});
    return conn;
}

void OnRequest(StubConn& connRef, HttpRequest& requestRef, std::unique_ptr<HttpResponse>& response) {
    StubConn* conn = &connRef;
    HttpRequest* request = &requestRef;
    const std::string url = request->Url();
    const char* protocol = request->Protocol().rfind("RTSP", 0) == 0 ? "RTSP/1.0" : "HTTP/1.1";
    if (url == "/none") return;
    auto r = HttpResponseCreate(protocol, 200, "OK");
    QByteArray body;
    if (url == "/events") {
        std::lock_guard lock(GEventsLock);
        body = QJsonDocument(GEvents).toJson(QJsonDocument::Compact);
    } else if (url == "/long") {
        // Many small pieces: the buffer grows by doubling far past its first 1024 bytes.
        for (int i = 0; i < 300; ++i)
            HttpResponseAddHeader(r.get(), ("X-Piece-" + std::to_string(i)).c_str(),
                                  std::to_string(i * i).c_str());
        for (int i = 0; i < 3000; ++i)
            body.append(static_cast<char>('a' + i % 26));
    } else {
        if (url == "/mode2") conn->FMode2 = true;
        if (url == "/setup") conn->FSessionSetUp = true;
        if (url == "/bye") HttpResponseSetDisconnect(r.get(), 1);
        if (url == "/dropall") GDropTarget->DropAll();
        QJsonArray headers;
        for (const auto& [n, v] : request->Headers())
            headers.append(QJsonArray{QString::fromStdString(n), QString::fromStdString(v)});
        int bodyLength = 0;
        const char* bodyBytes = HttpRequestBody(request, &bodyLength);
        body = QJsonDocument(QJsonObject{{"method", QString::fromStdString(request->Method())},
                                         {"url", QString::fromStdString(url)},
                                         {"protocol", QString::fromStdString(request->Protocol())},
                                         {"headers", headers},
                                         {"body", QString::fromLatin1(bodyBytes, bodyLength)},
                                         {"kind", static_cast<int>(conn->Kind())},
                                         {"pad", QString(url == "/bye" ? 6000 : 0, QLatin1Char('p'))}})
                   .toJson(QJsonDocument::Compact);
    }
    HttpResponseFinish(r.get(), body.constData(), static_cast<int>(body.size()));
    response = std::move(r);
}

// What the servers report: mirrored payloads and lost connections; no audio comes here.
struct StubEvents : ReceiverEvents {
    void OnMirrorCodec(ConnRecord* conn, std::span<uint8_t> bytes, PayloadKind kind) override {
        ::OnMirrorCodec(conn, bytes, kind);
    }
    void OnMirrorFrame(ConnRecord* conn, std::span<uint8_t> bytes, PayloadKind kind) override {
        ::OnMirrorFrame(conn, bytes, kind);
    }
    void OnConnLost(ConnRecord* conn) override { ::OnConnLost(conn); }
    void OnAudioInit(const char*, int, int, int, bool) override {}
    void OnAudioData(const char*, std::span<const uint8_t>) override {}
    void OnAudioStop(const char*) override {}
};

void OnSignal(int) {}

// Interrupts every thread of the process but main (which reads stdin), over and over: poll, recv, send and
// accept see EINTR and the servers must carry on.
void SignalEveryThread(std::atomic<bool>& stop) {
    struct sigaction action {};
    action.sa_handler = OnSignal; // no SA_RESTART
    sigaction(SIGUSR1, &action, nullptr);
    const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    while (!stop) {
        if (DIR* tasks = opendir("/proc/self/task")) {
            while (dirent* entry = readdir(tasks)) {
                const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
                if (tid > 0 && tid != self && tid != getpid()) syscall(SYS_tgkill, getpid(), tid, SIGUSR1);
            }
            closedir(tasks);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
}

} // namespace

int main(int argc, char** argv) {
    bool highFds = false, signals = false;
    ConnServer::TimeBounds bounds = ConnServer::kTimeBounds;
    for (int i = 1; i < argc; ++i) {
        highFds |= !std::strcmp(argv[i], "--high-fds");
        signals |= !std::strcmp(argv[i], "--signals");
        if (!std::strcmp(argv[i], "--bounds-ms") && i + 1 < argc) {
            const std::chrono::milliseconds each(std::atoi(argv[++i]));
            bounds = {each, each, each};
        }
    }
    if (highFds) {
        // Every descriptor the servers open from here on is above 1024.
        const int null = open("/dev/null", O_RDONLY);
        for (int i = 0; i < 1100; ++i)
            if (dup(null) < 0) return 3;
    }
    auto logger = RecvLoggerCreate();
    RecvLoggerSetLevel(logger.get(), RecvLogLevel::Debug);
    RecvLoggerSetCallback(logger.get(), OnLog);

    StubEvents events;
    auto callbacks = [&](ConnKind kind) {
        ConnServerCallbacks c;
        c.receiver = &events;
        c.onConnOpen = [kind](std::span<const uint8_t> local, std::span<const uint8_t> remote) {
            return OnConnOpen(kind, local, remote);
        };
        return c;
    };
    auto raop =
        std::make_unique<ConnServer>(logger.get(), callbacks(ConnKind::Raop), 10, ConnMode::Text, bounds);
    auto airplay =
        std::make_unique<ConnServer>(logger.get(), callbacks(ConnKind::Airplay), 10, ConnMode::Text, bounds);
    auto mirror = std::make_unique<ConnServer>(logger.get(), callbacks(ConnKind::Airplay), 10,
                                               ConnMode::MirrorStream, bounds);
    GDropTarget = airplay.get();
    uint16_t raopPort = 0, airplayPort = 0, mirrorPort = 0;
    if (raop->Start(&raopPort) != ServerStart::Started ||
        airplay->Start(&airplayPort) != ServerStart::Started ||
        mirror->Start(&mirrorPort) != ServerStart::Started)
        return 2;
    std::atomic<bool> stop{false};
    std::thread signaller;
    if (signals) signaller = std::thread(SignalEveryThread, std::ref(stop));
    std::printf("{\"raop\": %u, \"airplay\": %u, \"mirror\": %u}\n", raopPort, airplayPort, mirrorPort);
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    stop = true;
    if (signaller.joinable()) signaller.join();
    raop->Stop();
    airplay->Stop();
    mirror->Stop();
    return raop->IsRunning() || mirror->IsRunning() ? 1 : 0;
}
