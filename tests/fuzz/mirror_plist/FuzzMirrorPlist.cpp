// The services' property-list bodies over arbitrary bytes: stream set-ups and teardowns on a
// session connection and "/play" on the HTTP service. Byte 0 picks the request, the rest is
// its body.
#include "MirrorServices.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MirrorServices services;
    if (size < 1 || !services.raop || !services.airplay) return 0;
    static const char* const kRequests[] = {"SETUP rtsp://127.0.0.1/1 RTSP/1.0\r\nCSeq: 1\r\n",
                                            "TEARDOWN rtsp://127.0.0.1/1 RTSP/1.0\r\nCSeq: 2\r\n",
                                            "POST /play HTTP/1.1\r\n"};
    const int which = data[0] % 3;
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto request = MirrorRequest(
        std::string(kRequests[which]) + "Content-Type: application/x-apple-binary-plist\r\n", body);
    if (!request) return 0;
    std::unique_ptr<HttpResponse> response;
    if (which < 2) {
        const auto conn = services.OpenRaop();
        services.raop->HandleRequest(*conn, *request, response);
    } else {
        const auto conn = services.OpenAirplay();
        services.airplay->HandleRequest(*conn, *request, response);
    }
    if (!response) __builtin_trap();
    return 0;
}
