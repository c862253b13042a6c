// HTTP/1.x and RTSP/1.0 requests as the receiver's senders send them, parsed incrementally:
// the request line, headers in order (duplicates kept) and a Content-Length body. Feeding
// stops at the end of one request, so bytes behind it stay with the caller for the next.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class HttpRequest {
public:
    // Bounds of one request; beyond them the request is refused with HPE_HEADER_OVERFLOW or
    // HPE_BODY_OVERFLOW and the connection server closes the connection.
    static constexpr size_t kMaxHeaderBytes = 64 * 1024;
    static constexpr size_t kMaxBodyBytes = 4 * 1024 * 1024;

    // Bytes consumed: all of them while the request is open, fewer when it completes inside
    // the data, 0 after completion or an error.
    size_t Feed(const char* data, size_t length);

    bool IsComplete() const { return FState == State::Complete; }
    bool HasError() const { return FState == State::Failed; }
    // The error's name as http-parser spells it ("HPE_OK" while there is none).
    const char* ErrorName() const { return FError; }
    // True for an error caused by size rather than syntax.
    bool IsOverflow() const;
    // True before the first byte is fed.
    bool IsFresh() const { return FState == State::RequestLine && FLine.empty(); }

    const std::string& Method() const { return FMethod; }
    const std::string& Url() const { return FUrl; }
    const std::string& Protocol() const { return FProtocol; }
    // First header of that name, exactly or without regard to letter case; null when none.
    const char* Header(std::string_view name) const;
    const char* HeaderNoCase(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>>& Headers() const { return FHeaders; }
    const std::string& Body() const { return FBody; }

private:
    enum class State { RequestLine, HeaderLines, BodyBytes, Complete, Failed };
    bool Fail(const char* error);
    bool TakeRequestLine();
    bool TakeHeaderLine();

    State FState = State::RequestLine;
    const char* FError = "HPE_OK";
    std::string FLine;
    size_t FHeaderBytes = 0;
    size_t FBodyLength = 0;
    std::string FMethod, FUrl, FProtocol;
    std::vector<std::pair<std::string, std::string>> FHeaders;
    std::string FBody;
};

std::unique_ptr<HttpRequest> HttpRequestCreate();
size_t HttpRequestFeed(HttpRequest* request, const char* data, size_t length);
inline bool HttpRequestIsComplete(const HttpRequest* r) {
    return r->IsComplete();
}
inline bool HttpRequestHasError(const HttpRequest* r) {
    return r->HasError();
}
inline const char* HttpRequestErrorName(const HttpRequest* r) {
    return r->ErrorName();
}
inline const char* HttpRequestMethod(const HttpRequest* r) {
    return r->Method().c_str();
}
inline const char* HttpRequestUrl(const HttpRequest* r) {
    return r->Url().c_str();
}
inline const char* HttpRequestHeader(const HttpRequest* r, std::string_view name) {
    return r->Header(name);
}
inline const char* HttpRequestHeaderNoCase(const HttpRequest* r, std::string_view name) {
    return r->HeaderNoCase(name);
}
// Body bytes (null when there is none) and their count.
const char* HttpRequestBody(const HttpRequest* r, int* length);
// Every header as "name:value\n" on the standard error stream.
void HttpRequestDumpHeaders(const HttpRequest* r);
