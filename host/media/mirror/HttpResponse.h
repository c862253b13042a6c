// A response a service builds and the connection server sends: status line, headers, and a
// body behind its Content-Length.
#pragma once

#include <memory>
#include <string>

class HttpResponse {
public:
    std::string FData;
    bool FDisconnect = false;
};

// protocol is "RTSP/1.0" or "HTTP/1.1"; code has at most three digits.
std::unique_ptr<HttpResponse> HttpResponseCreate(const char* protocol, int code, const char* reason);
void HttpResponseAddHeader(HttpResponse* r, const char* name, const char* value);
// With a body: "Content-Length", the length, a blank line and the body; without: the blank
// line alone.
void HttpResponseFinish(HttpResponse* r, const char* body, int length);
inline void HttpResponseSetDisconnect(HttpResponse* r, int flag) {
    r->FDisconnect = flag != 0;
}
inline bool HttpResponseWantsDisconnect(const HttpResponse* r) {
    return r->FDisconnect;
}
inline const char* HttpResponseData(const HttpResponse* r, int* length) {
    *length = static_cast<int>(r->FData.size());
    return r->FData.data();
}
