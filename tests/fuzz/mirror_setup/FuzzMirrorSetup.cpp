// Stream set-up bodies over arbitrary bytes on one RAOP connection: ANNOUNCE with a session
// description, SETUP with a property list or with a Transport header, RECORD, FLUSH with an
// RTP-Info header, SET_PARAMETER and TEARDOWN, in the order the input gives. Each piece: a
// selector byte, a two-byte length and the body (or header value).
#include "MirrorServices.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

// A header value cannot hold a line break: the request would end there.
std::string HeaderValue(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MirrorServices services;
    if (!services.raop) return 0;
    const auto conn = services.OpenRaop();
    uint8_t selector = 0;
    std::string body;
    for (int cseq = 1; NextPiece(data, size, selector, body); ++cseq) {
        const std::string line = " rtsp://127.0.0.1/1 RTSP/1.0\r\nCSeq: " + std::to_string(cseq) + "\r\n";
        std::string head;
        std::string content = body;
        switch (selector % 7) {
        case 0:
            head = "ANNOUNCE" + line + "Content-Type: application/sdp\r\n";
            break;
        case 1:
            head = "SETUP" + line + "Content-Type: application/x-apple-binary-plist\r\nUser-Agent: AirPlay/" +
                   std::to_string(selector) + ".1\r\n";
            break;
        case 2:
            head = "SETUP" + line + "Transport: " + HeaderValue(body) + "\r\n";
            content.clear();
            break;
        case 3:
            head = "RECORD" + line;
            break;
        case 4:
            head = "FLUSH" + line + "RTP-Info: " + HeaderValue(body) + "\r\n";
            content.clear();
            break;
        case 5:
            head = "SET_PARAMETER" + line + "Content-Type: text/parameters\r\n";
            break;
        default:
            head = "TEARDOWN" + line + "Content-Type: application/x-apple-binary-plist\r\n";
            break;
        }
        const auto request = MirrorRequest(head, content);
        if (!request) continue;
        std::unique_ptr<HttpResponse> response;
        services.raop->HandleRequest(*conn, *request, response);
        if (!response) __builtin_trap();
    }
    return 0;
}
