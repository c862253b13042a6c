/*
 * Parses one request from pieces of any size, moving from request line to headers to body and
 * ending in Complete or Failed. Feed cuts the head into lines, collecting an unfinished one in
 * FLine across calls, and passes each whole line to TakeRequestLine or TakeHeaderLine, which
 * advance the state. Body bytes skip the line step and are counted against FBodyLength. The free
 * functions at the end wrap the class for callers holding a plain pointer.
 */
#include "HttpRequest.h"

#include "ByteReader.h"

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
    // The range test must come first: strchr also finds the terminating null, so a zero byte would
    // otherwise count as a separator by luck alone. It also rules out space and tab, so "Name :"
    // is refused.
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

// Keeps only the pointer, so the error must be a string literal or live as long as the request.
// Returns false so that callers can fail and return in one statement.
bool HttpRequest::Fail(const char* error) {
    FState = State::Failed;
    FError = error;
    return false;
}

bool HttpRequest::IsOverflow() const {
    return FState == State::Failed &&
           (!std::strcmp(FError, "HPE_HEADER_OVERFLOW") || !std::strcmp(FError, "HPE_BODY_OVERFLOW"));
}

bool HttpRequest::TakeRequestLine() {
    if (FLine.empty()) return true; // blank lines before a request are skipped, as http-parser does
    ByteReader fields(AsBytes(FLine));
    const auto method = fields.TakeUntil(' ');
    // Without a space the whole line is tested as the method, so "FOO" reports a bad method and
    // "GET" alone a bad URL. The match is case-sensitive.
    const std::string_view methodText = method ? AsText(*method) : std::string_view(FLine);
    if (std::find(kMethods.begin(), kMethods.end(), methodText) == kMethods.end())
        return Fail("HPE_INVALID_METHOD");
    if (!method) return Fail("HPE_INVALID_URL");
    // Two spaces after the method give an empty URL, and a line without a version has no second
    // space; both end as HPE_INVALID_URL.
    const auto url = fields.TakeUntil(' ');
    if (!url || url->empty()) return Fail("HPE_INVALID_URL");
    for (const uint8_t c : *url)
        if (c <= 32 || c == 127) return Fail("HPE_INVALID_URL");
    const std::string_view version = AsText(fields.Rest());
    if (!ValidVersion(version)) return Fail("HPE_INVALID_VERSION");
    // The fields are views into FLine, which Feed clears after this call, so they are copied here.
    FMethod = methodText;
    FUrl = AsText(*url);
    FProtocol = version;
    FState = State::HeaderLines;
    return true;
}

bool HttpRequest::TakeHeaderLine() {
    const std::string_view line(FLine);
    // The blank line ends the head, and only now is the body length worked out, when folded lines
    // have been joined to their values.
    if (line.empty()) {
        const char* length = HeaderNoCase("Content-Length");
        if (length) {
            const std::string_view text = Trim(length);
            // The digit limit is applied before the sum: ten digits stay below 10^10, which a
            // 64-bit size_t holds, so the bound check below sees the true value.
            if (text.empty() || text.size() > 10) return Fail("HPE_INVALID_CONTENT_LENGTH");
            size_t value = 0;
            for (char c : text) {
                if (c < '0' || c > '9') return Fail("HPE_INVALID_CONTENT_LENGTH");
                value = value * 10 + static_cast<size_t>(c - '0');
            }
            if (value > kMaxBodyBytes) return Fail("HPE_BODY_OVERFLOW");
            FBodyLength = value;
        }
        FState = FBodyLength > 0 ? State::BodyBytes : State::Complete;
        if (FBodyLength > 0) FBody.reserve(FBodyLength);
        return true;
    }
    if (line.front() == ' ' || line.front() == '\t') {
        // A folded line continues the previous value.
        if (FHeaders.empty()) return Fail("HPE_INVALID_HEADER_TOKEN");
        // The fold becomes one space: "X: a" followed by "   b" stores "a b".
        FHeaders.back().second += ' ';
        FHeaders.back().second += Trim(line);
        return true;
    }
    ByteReader fields(AsBytes(line));
    const auto name = fields.TakeUntil(':');
    if (!name || name->empty()) return Fail("HPE_INVALID_HEADER_TOKEN");
    for (const char c : AsText(*name))
        if (!IsToken(c)) return Fail("HPE_INVALID_HEADER_TOKEN");
    FHeaders.emplace_back(std::string(AsText(*name)), std::string(Trim(AsText(fields.Rest()))));
    return true;
}

size_t HttpRequest::Feed(const char* data, size_t length) {
    if (!data) return 0;
    ByteReader in(AsBytes({data, length}));
    while (!in.Empty() && (FState == State::RequestLine || FState == State::HeaderLines)) {
        // The head's bound counts every byte of it, line breaks too, whatever the pieces.
        const size_t room = kMaxHeaderBytes - FHeaderBytes;
        // Where this line starts in the data, noted before the reader moves on, for the count
        // returned on overflow.
        const size_t usedBefore = length - in.Left();
        const std::optional<std::span<const uint8_t>> line = in.TakeUntil('\n');
        // The line feed counts too; without one, the rest of the data is an unfinished line.
        const size_t taken = line ? line->size() + 1 : in.Left();
        if (taken > room) {
            Fail("HPE_HEADER_OVERFLOW");
            // Counts up to the first byte over the bound: with 65530 head bytes already taken,
            // room is 6 and 7 bytes of this line are reported.
            return usedBefore + room + 1;
        }
        FHeaderBytes += taken;
        if (!line) {
            FLine += AsText(in.Rest());
            in.Skip(in.Left());
            break;
        }
        FLine += AsText(*line);
        // Stripped only once the line feed has come, so a "\r\n" split between two calls still
        // works, and so does a bare "\n".
        if (!FLine.empty() && FLine.back() == '\r') FLine.pop_back();
        // URL and header values are handed out as C strings, which an embedded null would cut
        // short.
        if (FLine.find('\0') != std::string::npos) {
            Fail(FState == State::RequestLine ? "HPE_INVALID_URL" : "HPE_INVALID_HEADER_TOKEN");
            break;
        }
        const bool ok = FState == State::RequestLine ? TakeRequestLine() : TakeHeaderLine();
        FLine.clear();
        if (!ok) break;
    }
    if (FState == State::BodyBytes && !in.Empty()) {
        // Stops at the body's end: with a length of 10, 4 bytes stored and 8 at hand, it takes 6
        // and leaves 2 for the caller.
        const auto body = in.Take(std::min(in.Left(), FBodyLength - FBody.size()));
        FBody += AsText(*body);
        if (FBody.size() == FBodyLength) FState = State::Complete;
    }
    return length - in.Left();
}

const char* HttpRequest::Header(std::string_view name) const {
    for (const auto& [n, v] : FHeaders)
        if (n == name) return v.c_str();
    return nullptr;
}

// The pointer leads into FHeaders, so feeding further header lines may invalidate it.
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
    // The cast can't overflow, as the body is capped at kMaxBodyBytes.
    if (length) *length = static_cast<int>(r->Body().size());
    return r->Body().empty() ? nullptr : r->Body().data();
}

void HttpRequestDumpHeaders(const HttpRequest* r) {
    for (const auto& [n, v] : r->Headers())
        std::fprintf(stderr, "%s:%s\n", n.c_str(), v.c_str());
}
