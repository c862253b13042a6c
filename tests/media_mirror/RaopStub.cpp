// The receiver's two services on free loopback ports with a recording callback table, for the
// Python sender in tests/peers/mirror_sender_peer.py. Prints one JSON line with the ports and
// the announced key, then one JSON line per callback and log line; ends when stdin closes.
//   RaopStub [--password TEXT] [--no-video]
//   RaopStub --alac-sine BITS FRAMES   prints {"pcm": hex, "packets": [hex...]} and ends
#include "AirplayService.h"
#include "AlacTestSource.h"
#include "MirrorCrypto.h"
#include "RaopService.h"
#include "ServiceAnnouncer.h"
#include "TestHex.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <span>
#include <string>

namespace {

// Runs the two receiver services in one process and reports what they do as JSON lines on stdout.
// The services call the virtual methods of one shared event object, which pass each call to a free
// function of the same name; that function builds a JSON object and writes it under this lock. The
// main thread parses the options, wires up and starts the services, prints their ports and then
// waits on stdin until it closes. With the ALAC option it encodes a test signal, prints it and
// ends before any service exists.
std::mutex GOutLock; // one JSON line at a time on stdout, from every service thread

// The JSON is built before the lock is taken, so threads wait only for the write. The flush
// matters because stdout to a pipe is buffered in blocks, and a reader waiting for one event would
// otherwise hang. Compact form keeps an event on one line, as line breaks inside strings are
// escaped.
void Emit(const QJsonObject& event) {
    const QByteArray line = QJsonDocument(event).toJson(QJsonDocument::Compact);
    std::lock_guard lock(GOutLock);
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// A negative length counts as 0; cast directly to size_t it would become a huge one.
QString Hex(const uint8_t* bytes, int length) {
    return QString::fromStdString(ToHex(bytes, static_cast<size_t>(std::max(length, 0))));
}

// Gives a digest in place of the bytes, so the line for a large picture stays short and the reader
// can still check the content by hashing its own copy.
QString Sha(const uint8_t* bytes, int length) {
    return QString::fromStdString(
        ToHex(Sha512Of(std::span(bytes, static_cast<size_t>(std::max(length, 0))))));
}

// Both services log through here; the svc field tells them apart.
void OnLog(const char* service, RecvLogLevel level, const char* message) {
    Emit({{"e", "log"}, {"svc", service}, {"level", static_cast<int>(level)}, {"text", message}});
}

bool OnConnOpening(ConnRecord*, std::span<const uint8_t> remote) {
    Emit({{"e", "opening"}, {"remote", Hex(remote.data(), int(remote.size()))}});
    return true;
}
void OnMirrorKey(ConnRecord*, std::span<const uint8_t, 16> key, std::span<const uint8_t, 16> iv) {
    Emit({{"e", "mirrorKey"}, {"key", Hex(key.data(), 16)}, {"iv", Hex(iv.data(), 16)}});
}
// A null fmtp is sent as JSON null, so the reader can tell it from an empty string.
void OnMirrorFmtp(ConnRecord*, const char* fmtp) {
    Emit({{"e", "fmtp"}, {"fmtp", fmtp ? QJsonValue(fmtp) : QJsonValue()}});
}
void OnAudioInit(const char* host, int bits, int channels, int rate, bool tcp) {
    Emit({{"e", "audioInit"},
          {"host", host},
          {"bits", bits},
          {"channels", channels},
          {"rate", rate},
          {"tcp", tcp ? 1 : 0}});
}
// Sends the samples themselves and not a digest, so the reader can compare them one by one.
void OnAudioData(const char* host, std::span<const uint8_t> pcm) {
    Emit({{"e", "audioData"}, {"host", host}, {"pcm", Hex(pcm.data(), int(pcm.size()))}});
}
void OnAudioStop(const char* host) {
    Emit({{"e", "audioStop"}, {"host", host}});
}
void OnAudioFlush(const char* host) {
    Emit({{"e", "audioFlush"}, {"host", host}});
}
void OnAudioVolume(const char* host, int volume) {
    Emit({{"e", "volume"}, {"host", host}, {"volume", volume}});
}
void OnAudioMetadata(const char*, std::span<const uint8_t> bytes) {
    Emit({{"e", "metadata"}, {"data", Hex(bytes.data(), int(bytes.size()))}});
}
void OnAudioCoverArt(const char*, std::span<const uint8_t> bytes) {
    Emit({{"e", "coverArt"}, {"data", Hex(bytes.data(), int(bytes.size()))}});
}
// Widened to a signed 64-bit type because the JSON value has no unsigned one: 4294967295 stays
// positive instead of turning into -1.
void OnAudioProgress(const char*, uint32_t start, uint32_t current, uint32_t end) {
    Emit({{"e", "progress"},
          {"start", static_cast<qint64>(start)},
          {"current", static_cast<qint64>(current)},
          {"end", static_cast<qint64>(end)}});
}
// Reports the payload by length and digest. The conn field is the connection's kind, not an
// identity, so two connections of one kind look the same in the output.
void OnMirrorCodec(ConnRecord* conn, std::span<uint8_t> payload, PayloadKind kind) {
    const uint8_t* bytes = payload.data();
    const int length = int(payload.size());
    Emit({{"e", "codec"},
          {"conn", static_cast<int>(conn->Kind())},
          {"len", length},
          {"kind", static_cast<int>(kind)},
          {"sha", Sha(bytes, length)}});
}
// Has the same fields as the codec line; only the event name differs.
void OnMirrorFrame(ConnRecord* conn, std::span<uint8_t> payload, PayloadKind kind) {
    const uint8_t* bytes = payload.data();
    const int length = int(payload.size());
    Emit({{"e", "frame"},
          {"conn", static_cast<int>(conn->Kind())},
          {"len", length},
          {"kind", static_cast<int>(kind)},
          {"sha", Sha(bytes, length)}});
}
void OnConnLost(ConnRecord* conn) {
    Emit({{"e", "lost"}, {"conn", static_cast<int>(conn->Kind())}});
}
// The float is widened exactly, so 0.1f appears as 0.10000000149011612 and a reader should compare
// with a tolerance.
void OnVideoPlay(ConnRecord*, const char* location, float fraction, double ms) {
    Emit({{"e", "play"}, {"location", location}, {"fraction", static_cast<double>(fraction)}, {"ms", ms}});
}
void OnVideoResume(ConnRecord*) {
    Emit({{"e", "resume"}});
}
void OnVideoPause(ConnRecord*) {
    Emit({{"e", "pause"}});
}
void OnVideoStop(ConnRecord*) {
    Emit({{"e", "stop"}});
}
void OnVideoScrub(ConnRecord*, int ms) {
    Emit({{"e", "scrub"}, {"ms", ms}});
}
// A fixed answer that prints no event, so the reader can check the number it gets back from the
// service.
int GetVideoDuration(ConnRecord*) {
    return 125900;
}
// Fixed as well, and below the duration, so the two make a plausible state of playback.
int GetVideoPosition(ConnRecord*) {
    return 42700;
}

// Every event as a JSON line; the video ones only with `video` (else the service answers the
// playback requests alone).
struct StubEvents : ReceiverEvents {
    // Set in main before the services are created and not changed later, so their threads can read
    // it without a lock.
    bool video = true;
    // The leading :: here and in the overrides below is needed: without it the name would find the
    // member itself and the call would recurse without end.
    bool OnConnOpening(ConnRecord* conn, std::span<const uint8_t> remote) override {
        return ::OnConnOpening(conn, remote);
    }
    void OnMirrorKey(ConnRecord* conn, std::span<const uint8_t, 16> key,
                     std::span<const uint8_t, 16> iv) override {
        ::OnMirrorKey(conn, key, iv);
    }
    void OnMirrorFmtp(ConnRecord* conn, const char* fmtp) override { ::OnMirrorFmtp(conn, fmtp); }
    void OnAudioInit(const char* host, int bits, int channels, int rate, bool tcp) override {
        ::OnAudioInit(host, bits, channels, rate, tcp);
    }
    void OnAudioData(const char* host, std::span<const uint8_t> pcm) override { ::OnAudioData(host, pcm); }
    void OnAudioStop(const char* host) override { ::OnAudioStop(host); }
    void OnAudioFlush(const char* host) override { ::OnAudioFlush(host); }
    void OnAudioVolume(const char* host, int volume) override { ::OnAudioVolume(host, volume); }
    void OnAudioMetadata(const char* host, std::span<const uint8_t> bytes) override {
        ::OnAudioMetadata(host, bytes);
    }
    void OnAudioCoverArt(const char* host, std::span<const uint8_t> bytes) override {
        ::OnAudioCoverArt(host, bytes);
    }
    void OnAudioProgress(const char* host, uint32_t start, uint32_t current, uint32_t end) override {
        ::OnAudioProgress(host, start, current, end);
    }
    void OnMirrorCodec(ConnRecord* conn, std::span<uint8_t> payload, PayloadKind kind) override {
        ::OnMirrorCodec(conn, payload, kind);
    }
    void OnMirrorFrame(ConnRecord* conn, std::span<uint8_t> payload, PayloadKind kind) override {
        ::OnMirrorFrame(conn, payload, kind);
    }
    void OnConnLost(ConnRecord* conn) override { ::OnConnLost(conn); }
    bool PlaysVideo() const override { return video; }
    void OnVideoPlay(ConnRecord* conn, const char* location, float fraction, double ms) override {
        ::OnVideoPlay(conn, location, fraction, ms);
    }
    void OnVideoResume(ConnRecord* conn) override { ::OnVideoResume(conn); }
    void OnVideoPause(ConnRecord* conn) override { ::OnVideoPause(conn); }
    void OnVideoStop(ConnRecord* conn) override { ::OnVideoStop(conn); }
    void OnVideoScrub(ConnRecord* conn, int ms) override { ::OnVideoScrub(conn, ms); }
    // No :: is needed here, as the free function's name differs from the member's.
    int VideoDuration(ConnRecord* conn) override { return GetVideoDuration(conn); }
    int VideoPosition(ConnRecord* conn) override { return GetVideoPosition(conn); }
};

// An encoding error goes to stderr with status 1 and leaves stdout empty, so the caller never gets
// half a JSON object.
int AlacSine(int bits, int frames) {
    const AlacTestSource s = EncodeAlacSine(bits, 352, frames);
    if (!s.error.empty()) {
        std::cerr << s.error << "\n";
        return 1;
    }
    QJsonArray packets;
    for (const auto& p : s.packets)
        packets.append(QString::fromStdString(ToHex(p)));
    // Writes without the output lock, since no service thread exists in this mode.
    std::cout << QJsonDocument(
                     QJsonObject{{"pcm", QString::fromStdString(ToHex(s.pcm))}, {"packets", packets}})
                     .toJson(QJsonDocument::Compact)
                     .constData()
              << std::endl;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const char* password = nullptr;
    bool video = true;
    for (int i = 1; i < argc; ++i) {
        // The bound check leaves a --password without a value ignored, and the password stays
        // null.
        if (!std::strcmp(argv[i], "--password") && i + 1 < argc) password = argv[++i];
        if (!std::strcmp(argv[i], "--no-video")) video = false;
        // Returns from inside the loop, so options after this one are not looked at, and no
        // identity is made or port opened. Text that is not a number becomes 0.
        if (!std::strcmp(argv[i], "--alac-sine") && i + 2 < argc)
            return AlacSine(std::atoi(argv[i + 1]), std::atoi(argv[i + 2]));
    }
    // The receiver's identity, as the receiver makes it at every start.
    const std::shared_ptr<ReceiverIdentity> identity = MakeReceiverIdentity();
    // Each failed step of the setup ends with status 1 before the line with the ports is printed,
    // so a reader sees the end of the output instead of that line.
    if (!identity) return 1;

    // Declared before the services, which are given it by reference: locals are destroyed in
    // reverse order, so it outlives them.
    StubEvents events;
    events.video = video;
    static const uint8_t kHwAddr[6] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    // As the receiver makes them: the data ports serve the senders set up on either service.
    const auto senders = std::make_shared<SetUpSenders>();
    // Both services get the same events, identity and senders objects. A separate senders object
    // for each would hide senders set up on one service from the other.
    const auto raopService = RaopService::Create(10, events, identity, nullptr, senders);
    const auto airplayService = AirplayService::Create(10, events, identity, nullptr, senders);
    if (!raopService || !airplayService) return 1;
    RaopService* raop = raopService.get();
    AirplayService* airplay = airplayService.get();
    raop->SetLogLevel(RecvLogLevel::Debug);
    // Set before either service starts, so messages logged during the start are reported too.
    raop->SetLogCallback([](RecvLogLevel level, const char* text) { OnLog("raop", level, text); });
    airplay->SetLogLevel(RecvLogLevel::Debug);
    airplay->SetLogCallback([](RecvLogLevel level, const char* text) { OnLog("airplay", level, text); });
    uint16_t airplayPort = 0, raopPort = 0;
    // This service must start first: its mirror port is known only then, and the next step passes
    // it to the other service before that one starts.
    if (airplay->Start(&airplayPort, kHwAddr, 6, password) != ServerStart::Started) return 1;
    raop->SetMirrorDataPort(airplay->MirrorPort());
    if (raop->Start(&raopPort, kHwAddr, 6, password, 1920, 1080) != ServerStart::Started) return 1;
    // Printed once both services have started, so a sender that waits for it can connect at once.
    // It has no e field, which tells it from events and from log lines that may have come out
    // during the start.
    Emit({{"raop", raopPort},
          {"airplay", airplayPort},
          {"mirror", airplay->MirrorPort()},
          {"side", airplay->SidePort()},
          {"pk", Hex(identity->publicKey, 32)}});
    std::string line;
    // Input lines are read and dropped; the loop only keeps the process alive while the services
    // work on their own threads. When stdin closes, main returns and the services are destroyed,
    // so a parent that dies does not leave the stub running.
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
