#include "SdpParser.h"

#include "ByteReader.h"

#include <optional>
#include <string_view>

namespace {

// One line "k=value", NUL-terminated at `size`; an attribute line's name is cut off at its
// colon in place.
void ParseLine(SdpRecord& r, char* line, size_t size) {
    ByteReader in(AsBytes({line, size}));
    const std::optional<uint8_t> kind = in.U8();
    if (!kind || in.U8() != '=') return;
    const char* value = line + 2;
    switch (*kind) {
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
    const auto name = in.TakeUntil(':');
    if (!name || AsText(*name).find('\0') != std::string_view::npos) return;
    line[2 + name->size()] = '\0';
    const std::string_view attribute = AsText(*name);
    const char* attrValue = line + 3 + name->size();
    // rtpmap and fmtp keep their first occurrence, aesiv and min-latency their last.
    if (attribute == "rtpmap") {
        if (!r.rtpmap) r.rtpmap = attrValue;
    } else if (attribute == "fmtp") {
        if (!r.fmtp) r.fmtp = attrValue;
    } else if (attribute == "aesiv") {
        r.aesiv = attrValue;
    } else if (attribute == "min-latency") {
        r.minLatency = attrValue;
    }
}

} // namespace

std::unique_ptr<SdpRecord> SdpParse(const char* text, int length) {
    auto r = std::make_unique<SdpRecord>();
    if (text && length > 0) r->text.assign(text, static_cast<size_t>(length));
    // The values point into this buffer: it is never resized after this point. Each line's
    // break becomes its terminator.
    char* const base = r->text.data();
    ByteReader in(AsBytes(r->text));
    while (const auto line = in.TakeUntil('\n')) {
        const size_t at = static_cast<size_t>(AsText(*line).data() - base);
        size_t size = line->size();
        base[at + size] = '\0';
        if (size > 0 && base[at + size - 1] == '\r') base[at + --size] = '\0';
        ParseLine(*r, base + at, size);
    }
    return r;
}

std::optional<std::string> SdpConnectionAddress(const char* connection) {
    if (!connection) return std::nullopt;
    ByteReader fields(AsBytes(connection));
    const auto network = fields.TakeField(' ');
    const auto type = fields.TakeField(' ');
    const auto address = fields.TakeField(' ');
    if (!network || !type || !address || address->empty() || AsText(*network) != "IN") return std::nullopt;
    if (AsText(*type) != "IP4" && AsText(*type) != "IP6") return std::nullopt;
    return std::string(AsText(*address));
}
