// A stand-in owner for the connection server, run by conn_server_peer.py: three servers (RAOP
// text, AirPlay text, mirroring data stream) on free ports, a stub service that echoes each
// request as JSON, and a record of every callback and log line served at "/events".
//   ConnServerStub [--high-fds] [--signals]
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
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::mutex GEventsLock; // guards GEvents; taken by every server thread
QJsonArray GEvents;

void Record(QJsonObject event) {
    std::lock_guard lock(GEventsLock);
    GEvents.append(event);
}

void OnLog(void*, int level, const char* message) {
    Record({{"e", "log"}, {"level", level}, {"text", QString::fromUtf8(message)}});
}

ConnServer* GDropTarget = nullptr; // the AirPlay server: "/dropall" closes all its connections

struct StubConn {
    ConnRecordHeader header;
};

QString Sha512Hex(const uint8_t* bytes, int length) {
    return QString::fromStdString(ToHex(Sha512Of(bytes, static_cast<size_t>(length))));
}

void OnMirrorCodec(ConnRecordHeader*, int a, int b, uint8_t* bytes, int length, int kind, double) {
    Record({{"e", "codec"},
            {"a", a},
            {"b", b},
            {"len", length},
            {"kind", kind},
            {"sha", Sha512Hex(bytes, length)}});
}
void OnMirrorFrame(ConnRecordHeader*, uint8_t* bytes, int length, int kind, double) {
    Record({{"e", "frame"}, {"len", length}, {"kind", kind}, {"sha", Sha512Hex(bytes, length)}});
}
void OnConnLost(ConnRecordHeader* conn) {
    Record({{"e", "lost"}, {"kind", conn->kind}});
}

ConnRecordHeader* OnConnOpen(void* owner, const uint8_t*, int localLength, const uint8_t* remote,
                             int remoteLength) {
    auto* conn = new StubConn;
    conn->header.kind = static_cast<int>(reinterpret_cast<intptr_t>(owner));
    conn->header.sessionMode = conn->header.kind == CONN_KIND_RAOP ? 1 : 0;
    Record({{"e", "open"},
            {"kind", conn->header.kind},
            {"local", localLength},
            {"remote", QString::fromStdString(ToHex(remote, static_cast<size_t>(remoteLength)))}});
    return &conn->header;
}

void OnConnClose(ConnRecordHeader* conn) {
    Record({{"e", "close"}, {"kind", conn->kind}});
    delete reinterpret_cast<StubConn*>(conn);
}

void OnRequest(ConnRecordHeader* conn, HttpRequest* request, std::unique_ptr<HttpResponse>* response) {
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
        if (url == "/mode2") conn->sessionMode = 2;
        if (url == "/bye") HttpResponseSetDisconnect(r.get(), 1);
        if (url == "/dropall") ConnServerDropAll(GDropTarget);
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
                                         {"kind", conn->kind},
                                         {"pad", QString(url == "/bye" ? 6000 : 0, QLatin1Char('p'))}})
                   .toJson(QJsonDocument::Compact);
    }
    HttpResponseFinish(r.get(), body.constData(), static_cast<int>(body.size()));
    *response = std::move(r);
}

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
    for (int i = 1; i < argc; ++i) {
        highFds |= !std::strcmp(argv[i], "--high-fds");
        signals |= !std::strcmp(argv[i], "--signals");
    }
    if (highFds) {
        // Every descriptor the servers open from here on is above 1024.
        const int null = open("/dev/null", O_RDONLY);
        for (int i = 0; i < 1100; ++i)
            if (dup(null) < 0) return 3;
    }
    auto logger = RecvLoggerCreate();
    RecvLoggerSetLevel(logger.get(), 7);
    RecvLoggerSetCallback(logger.get(), OnLog, nullptr);

    ReceiverCallbacks table;
    table.onMirrorCodec = OnMirrorCodec;
    table.onMirrorFrame = OnMirrorFrame;
    table.onConnLost = OnConnLost;
    auto callbacks = [&](int kind) {
        ConnServerCallbacks c;
        c.owner = reinterpret_cast<void*>(static_cast<intptr_t>(kind));
        c.receiver = &table;
        c.onConnOpen = OnConnOpen;
        c.onRequest = OnRequest;
        c.onConnClose = OnConnClose;
        return c;
    };
    auto raop = ConnServerCreate(logger.get(), callbacks(CONN_KIND_RAOP), 10, -1);
    auto airplay = ConnServerCreate(logger.get(), callbacks(CONN_KIND_AIRPLAY), 10, 0);
    auto mirror = ConnServerCreate(logger.get(), callbacks(CONN_KIND_AIRPLAY), 10, CONN_MODE_MIRROR_STREAM);
    GDropTarget = airplay.get();
    uint16_t raopPort = 0, airplayPort = 0, mirrorPort = 0;
    if (ConnServerStart(raop.get(), &raopPort) != 1 || ConnServerStart(airplay.get(), &airplayPort) != 1 ||
        ConnServerStart(mirror.get(), &mirrorPort) != 1)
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
    ConnServerStop(raop.get());
    ConnServerStop(airplay.get());
    ConnServerStop(mirror.get());
    return ConnServerIsRunning(raop.get()) || ConnServerIsRunning(mirror.get()) ? 1 : 0;
}
