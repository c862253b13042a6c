// Pairing bodies over arbitrary bytes: pair-setup and the pair-verify steps on one RAOP and one
// AirPlay connection, as many requests as the input holds, so a second step meets the state a
// first one left. Each piece: a selector byte (0 pair-setup, 1 pair-verify on RAOP, 2
// pair-verify on AirPlay), a two-byte length and the body.
#include "MirrorServices.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MirrorServices services;
    if (!services.raop || !services.airplay) return 0;
    const auto raop = services.OpenRaop();
    const auto airplay = services.OpenAirplay();
    uint8_t selector = 0;
    std::string body;
    for (int cseq = 1; NextPiece(data, size, selector, body); ++cseq) {
        const int which = selector % 3;
        const std::string head =
            which == 0   ? "POST /pair-setup RTSP/1.0\r\nCSeq: " + std::to_string(cseq) + "\r\n"
            : which == 1 ? "POST /pair-verify RTSP/1.0\r\nCSeq: " + std::to_string(cseq) + "\r\n"
                         : std::string("POST /pair-verify HTTP/1.1\r\n");
        const auto request = MirrorRequest(head + "Content-Type: application/octet-stream\r\n", body);
        if (!request) continue;
        std::unique_ptr<HttpResponse> response;
        if (which < 2)
            services.raop->HandleRequest(*raop, *request, response);
        else
            services.airplay->HandleRequest(*airplay, *request, response);
        if (!response) __builtin_trap();
    }
    return 0;
}
