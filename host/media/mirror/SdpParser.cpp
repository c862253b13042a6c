#include "SdpParser.h"

#include <cstring>

namespace {

void ParseLine(SdpRecord& r, char* line) {
    const size_t length = std::strlen(line);
    if (length < 2 || line[1] != '=') return;
    char* value = line + 2;
    switch (line[0]) {
    case 'v':
        r.version = value;
        return;
    case 'o':
        r.origin = value;
        return;
    case 'c':
        r.connection = value;
        return;
    case 's':
        r.sessionName = value;
        return;
    case 't':
        r.time = value;
        return;
    case 'm':
        r.media = value;
        return;
    case 'a':
        break;
    default:
        return;
    }
    char* colon = std::strchr(value, ':');
    if (!colon) return;
    *colon = '\0';
    const char* attrValue = colon + 1;
    // rtpmap and fmtp keep their first occurrence, aesiv and min-latency their last.
    if (!std::strcmp(value, "rtpmap")) {
        if (!r.rtpmap) r.rtpmap = attrValue;
    } else if (!std::strcmp(value, "fmtp")) {
        if (!r.fmtp) r.fmtp = attrValue;
    } else if (!std::strcmp(value, "aesiv")) {
        r.aesiv = attrValue;
    } else if (!std::strcmp(value, "min-latency")) {
        r.minLatency = attrValue;
    }
}

} // namespace

std::unique_ptr<SdpRecord> SdpParse(const char* text, int length) {
    auto r = std::make_unique<SdpRecord>();
    if (text && length > 0) r->text.assign(text, static_cast<size_t>(length));
    // The pointers go into this buffer: it is never resized after this point.
    char* at = r->text.data();
    char* const end = at + r->text.size();
    while (at < end) {
        char* lf = static_cast<char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
        if (!lf) break;
        *lf = '\0';
        if (lf > at && lf[-1] == '\r') lf[-1] = '\0';
        ParseLine(*r, at);
        at = lf + 1;
    }
    return r;
}
