// The services' property-list bodies over arbitrary bytes: stream set-ups and teardowns on a
// session connection and "/play" on the HTTP service. Byte 0 picks the request, the rest is
// its body.
#include "AirplayService.h"
#include "RaopService.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

void Quiet(const char*, int, int, int, int) {}
void QuietData(const char*, const uint8_t*, int, double, int) {}
void QuietStop(const char*) {}
void QuietPlay(ConnRecordHeader*, const char*, float, double) {}

struct Services {
    ReceiverCallbacks callbacks;
    RaopService* raop;
    AirplayService* airplay;
    Services() {
        callbacks.onAudioInit = Quiet;
        callbacks.onAudioData = QuietData;
        callbacks.onAudioStop = QuietStop;
        callbacks.onVideoPlay = QuietPlay;
        raop = RaopServiceCreate(10, &callbacks);
        airplay = AirplayServiceCreate(10, &callbacks);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Services services;
    if (size < 1 || !services.raop || !services.airplay) return 0;
    static const char* const kRequests[] = {"SETUP rtsp://127.0.0.1/1 RTSP/1.0\r\nCSeq: 1\r\n",
                                            "TEARDOWN rtsp://127.0.0.1/1 RTSP/1.0\r\nCSeq: 2\r\n",
                                            "POST /play HTTP/1.1\r\n"};
    const int which = data[0] % 3;
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string text =
        std::string(kRequests[which]) +
        "Content-Type: application/x-apple-binary-plist\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n" + body;
    auto request = HttpRequestCreate();
    HttpRequestFeed(request.get(), text.data(), text.size());
    if (!HttpRequestIsComplete(request.get())) return 0;
    static const uint8_t kLocal[4] = {127, 0, 0, 1}, kRemote[4] = {127, 0, 0, 1};
    std::unique_ptr<HttpResponse> response;
    if (which < 2) {
        ConnRecordHeader* conn = RaopConnOpen(services.raop, kLocal, 4, kRemote, 4);
        RaopHandleRequest(conn, request.get(), &response);
        RaopConnClose(conn);
    } else {
        ConnRecordHeader* conn = AirplayOnConnOpen(services.airplay, kLocal, 4, kRemote, 4);
        AirplayOnRequest(conn, request.get(), &response);
        AirplayOnConnClose(conn);
    }
    if (!response) __builtin_trap();
    return 0;
}
