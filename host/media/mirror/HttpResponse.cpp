/*
 * Builds a response as one growing string, so the calls must follow the wire order: create, add
 * headers, then finish once.
 */
#include "HttpResponse.h"

std::unique_ptr<HttpResponse> HttpResponseCreate(const char* protocol, int code, const char* reason) {
    auto r = std::make_unique<HttpResponse>();
    r->FData.reserve(1024);
    r->FData += protocol;
    r->FData += ' ';
    // The remainder keeps the code to three digits: 1404 would go out as 404.
    r->FData += std::to_string(code % 1000);
    r->FData += ' ';
    r->FData += reason;
    r->FData += "\r\n";
    return r;
}

void HttpResponseAddHeader(HttpResponse* r, const char* name, const char* value) {
    r->FData += name;
    r->FData += ": ";
    r->FData += value;
    r->FData += "\r\n";
}

void HttpResponseFinish(HttpResponse* r, const char* body, int length) {
    if (body && length > 0) {
        r->FData += "Content-Length: ";
        r->FData += std::to_string(length);
        r->FData += "\r\n\r\n";
        r->FData.append(body, static_cast<size_t>(length));
    } else {
        // No Content-Length is written here, not even a zero.
        r->FData += "\r\n";
    }
}
