#include "HttpRequest.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace {

// The methods http-parser knows, and the RTSP ones the senders use.
constexpr std::array<std::string_view, 45> kMethods = {
    "DELETE",     "GET",      "HEAD",       "POST",     "PUT",      "CONNECT",       "OPTIONS",
    "TRACE",      "COPY",     "LOCK",       "MKCOL",    "MOVE",     "PROPFIND",      "PROPPATCH",
    "SEARCH",     "UNLOCK",   "BIND",       "REBIND",   "UNBIND",   "ACL",           "REPORT",
    "MKACTIVITY", "CHECKOUT", "MERGE",      "M-SEARCH", "NOTIFY",   "SUBSCRIBE",     "UNSUBSCRIBE",
    "PATCH",      "PURGE",    "MKCALENDAR", "LINK",     "UNLINK",   "SOURCE",        "DESCRIBE",
    "ANNOUNCE",   "SETUP",    "PLAY",       "PAUSE",    "TEARDOWN", "GET_PARAMETER", "SET_PARAMETER",
    "REDIRECT",   "RECORD",   "FLUSH"};

bool IsToken(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 32 && u < 127 && !std::strchr("()<>@,;:\\\"/[]?={}", c);
}

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool ValidVersion(std::string_view v) {
    // HTTP/d.d or RTSP/d.d
    if (v.size() != 8 || (v.substr(0, 5) != "HTTP/" && v.substr(0, 5) != "RTSP/")) return false;
    return v[5] >= '0' && v[5] <= '9' && v[6] == '.' && v[7] >= '0' && v[7] <= '9';
}

} // namespace

bool HttpRequest::Fail(const char* error) {
    FState = Failed;
    FError = error;
    return false;
}

bool HttpRequest::IsOverflow() const {
    return FState == Failed &&
           (!std::strcmp(FError, "HPE_HEADER_OVERFLOW") || !std::strcmp(FError, "HPE_BODY_OVERFLOW"));
}

bool HttpRequest::TakeRequestLine() {
    const std::string_view line(FLine);
    if (line.empty()) return true; // blank lines before a request are skipped, as http-parser does
    const size_t sp1 = line.find(' ');
    const std::string_view method = line.substr(0, sp1);
    if (std::find(kMethods.begin(), kMethods.end(), method) == kMethods.end())
        return Fail("HPE_INVALID_METHOD");
    if (sp1 == std::string_view::npos) return Fail("HPE_INVALID_URL");
    const size_t sp2 = line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || sp2 == sp1 + 1) return Fail("HPE_INVALID_URL");
    const std::string_view url = line.substr(sp1 + 1, sp2 - sp1 - 1);
    for (char c : url)
        if (static_cast<unsigned char>(c) <= 32 || c == 127) return Fail("HPE_INVALID_URL");
    const std::string_view version = line.substr(sp2 + 1);
    if (!ValidVersion(version)) return Fail("HPE_INVALID_VERSION");
    FMethod = method;
    FUrl = url;
    FProtocol = version;
    FState = HeaderLines;
    return true;
}

bool HttpRequest::TakeHeaderLine() {
    const std::string_view line(FLine);
    if (line.empty()) {
        const char* length = HeaderNoCase("Content-Length");
        if (length) {
            const std::string_view text = Trim(length);
            if (text.empty() || text.size() > 10) return Fail("HPE_INVALID_CONTENT_LENGTH");
            size_t value = 0;
            for (char c : text) {
                if (c < '0' || c > '9') return Fail("HPE_INVALID_CONTENT_LENGTH");
                value = value * 10 + static_cast<size_t>(c - '0');
            }
            if (value > kMaxBodyBytes) return Fail("HPE_BODY_OVERFLOW");
            FBodyLength = value;
        }
        FState = FBodyLength > 0 ? BodyBytes : Complete;
        if (FBodyLength > 0) FBody.reserve(FBodyLength);
        return true;
    }
    if (line.front() == ' ' || line.front() == '\t') {
        // A folded line continues the previous value.
        if (FHeaders.empty()) return Fail("HPE_INVALID_HEADER_TOKEN");
        FHeaders.back().second += ' ';
        FHeaders.back().second += Trim(line);
        return true;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return Fail("HPE_INVALID_HEADER_TOKEN");
    const std::string_view name = line.substr(0, colon);
    for (char c : name)
        if (!IsToken(c)) return Fail("HPE_INVALID_HEADER_TOKEN");
    FHeaders.emplace_back(std::string(name), std::string(Trim(line.substr(colon + 1))));
    return true;
}

size_t HttpRequest::Feed(const char* data, size_t length) {
    size_t used = 0;
    while (used < length && (FState == RequestLine || FState == HeaderLines)) {
        const char c = data[used++];
        if (++FHeaderBytes > kMaxHeaderBytes) {
            Fail("HPE_HEADER_OVERFLOW");
            return used;
        }
        if (c != '\n') {
            FLine.push_back(c);
            continue;
        }
        if (!FLine.empty() && FLine.back() == '\r') FLine.pop_back();
        if (FLine.find('\0') != std::string::npos) {
            Fail(FState == RequestLine ? "HPE_INVALID_URL" : "HPE_INVALID_HEADER_TOKEN");
            return used;
        }
        const bool ok = FState == RequestLine ? TakeRequestLine() : TakeHeaderLine();
        FLine.clear();
        if (!ok) return used;
    }
    if (FState == BodyBytes && used < length) {
        const size_t take = std::min(length - used, FBodyLength - FBody.size());
        FBody.append(data + used, take);
        used += take;
        if (FBody.size() == FBodyLength) FState = Complete;
    }
    return used;
}

const char* HttpRequest::Header(std::string_view name) const {
    for (const auto& [n, v] : FHeaders)
        if (n == name) return v.c_str();
    return nullptr;
}

const char* HttpRequest::HeaderNoCase(std::string_view name) const {
    for (const auto& [n, v] : FHeaders)
        if (EqualNoCase(n, name)) return v.c_str();
    return nullptr;
}

std::unique_ptr<HttpRequest> HttpRequestCreate() {
    return std::make_unique<HttpRequest>();
}

size_t HttpRequestFeed(HttpRequest* request, const char* data, size_t length) {
    return request->Feed(data, length);
}

const char* HttpRequestBody(const HttpRequest* r, int* length) {
    if (length) *length = static_cast<int>(r->Body().size());
    return r->Body().empty() ? nullptr : r->Body().data();
}

void HttpRequestDumpHeaders(const HttpRequest* r) {
    for (const auto& [n, v] : r->Headers())
        std::fprintf(stderr, "%s:%s\n", n.c_str(), v.c_str());
}
