/*
 * Writes property lists as XML, has libplist turn them into the binary form, and reads typed
 * values out of binary lists. PlistXmlWriter appends text in call order, with FDepth giving the
 * indentation. In the other direction PlistParseBin checks the frame before libplist sees the
 * bytes, and the readers go through PlistType, so a null or wrongly typed node gives an empty
 * result and lookups can be nested without checks between them. Nodes handed out by the dictionary
 * and array lookups belong to the tree and must not be used once its PlistNode is gone.
 */
#include "PlistDoc.h"

#include "ByteReader.h"
#include "MirrorCrypto.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Works on one input character at a time, so the ampersand of a replacement is not escaped again.
// Quotes can stay as they are because the text goes between tags, not into attributes.
std::string Escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

PlistXmlWriter::PlistXmlWriter() {
    FText = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\r\n"
            "<plist version=\"1.0\">\r\n";
}

// Indents by two spaces a level. Begin and End calls must balance: a surplus End makes FDepth
// negative, and the cast would turn that into a huge count.
void PlistXmlWriter::Line(std::string_view text) {
    FText.append(static_cast<size_t>(FDepth) * 2, ' ');
    FText += text;
    FText += "\r\n";
}

void PlistXmlWriter::BeginDict() {
    Line("<dict>");
    ++FDepth;
}
void PlistXmlWriter::EndDict() {
    // Lowered before the line is written, so the closing tag lines up with its opening tag.
    --FDepth;
    Line("</dict>");
}
void PlistXmlWriter::BeginArray() {
    Line("<array>");
    ++FDepth;
}
void PlistXmlWriter::EndArray() {
    --FDepth;
    Line("</array>");
}
// The writer does not check pairing: inside a dictionary the caller must follow a key with exactly
// one value.
void PlistXmlWriter::Key(std::string_view key) {
    Line("<key>" + Escaped(key) + "</key>");
}
void PlistXmlWriter::Integer(int64_t value) {
    Line("<integer>" + std::to_string(value) + "</integer>");
}
void PlistXmlWriter::Real(double value) {
    char text[64];
    // 3.0 gives 3 and 0.5 gives 0.5. The bound keeps the first form to 15 digits; 1e15 itself
    // takes the second form and becomes 1e+15.
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        std::snprintf(text, sizeof text, "%.0f", value);
    else
        std::snprintf(text, sizeof text, "%.15g", value);
    Line(std::string("<real>") + text + "</real>");
}
void PlistXmlWriter::String(std::string_view value) {
    Line("<string>" + Escaped(value) + "</string>");
}
void PlistXmlWriter::Bool(bool value) {
    Line(value ? "<true/>" : "<false/>");
}
void PlistXmlWriter::Data(const uint8_t* bytes, size_t length) {
    Line("<data>" + Base64Encode(bytes, length) + "</data>");
}
// FText itself stays unclosed, so a second call returns the same document. Open dictionaries and
// arrays must have been ended by then.
std::string PlistXmlWriter::Finish() {
    return FText + "</plist>\r\n";
}

std::string PlistXmlToBin(const PlistLib& lib, const std::string& xml) {
    if (!lib.Loaded()) return {};
    const PlistApi& api = lib.Api();
    // The parse call returns nothing, so a root still null afterwards is the sign that the XML was
    // refused.
    plist_t root = nullptr;
    api.plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
    if (!root) return {};
    char* bin = nullptr;
    uint32_t length = 0;
    api.plist_to_bin(root, &bin, &length);
    api.plist_free(root);
    // The bytes are copied out before the library's malloc'd buffer is freed; free accepts the
    // null left by a failed conversion.
    std::string out = bin ? std::string(bin, length) : std::string();
    std::free(bin);
    return out;
}

PlistNode::~PlistNode() {
    // A default holder has neither root nor library, so the root is tested before FLib is used.
    if (FRoot) FLib->Api().plist_free(FRoot);
}

bool BinaryPlistFrameFits(std::span<const uint8_t> bytes) {
    // The header is the six letters compared here and two version bytes, which are not compared.
    constexpr size_t kHeader = 8, kTrailer = 32;
    if (bytes.size() < kHeader + kTrailer || AsText(bytes.first(6)) != "bplist") return false;
    // The trailer: 6 unused bytes, the offset and reference widths, the object count, the top
    // object's number and where the offset table starts.
    ByteReader trailer(bytes.last(kTrailer));
    trailer.Skip(6);
    const auto offsetWidth = trailer.U8();
    const auto refWidth = trailer.U8();
    const auto count = trailer.UInt(8);
    const auto top = trailer.UInt(8);
    const auto tableAt = trailer.UInt(8);
    if (!offsetWidth || !refWidth || !count || !top || !tableAt) return false;
    // UInt results are held in 64 bits, so a width above 8 could not be read.
    if (*offsetWidth < 1 || *offsetWidth > 8 || *refWidth < 1 || *refWidth > 8) return false;
    // The smallest fit: one 1-byte object at 8, a table at 9 holding the single byte 8, then the
    // trailer, 42 bytes in all. Here objectsEnd is 10, the table has one byte left for one entry,
    // and 8 lies below the table's start.
    const size_t objectsEnd = bytes.size() - kTrailer;
    if (*count == 0 || *top >= *count || *tableAt < kHeader || *tableAt >= objectsEnd) return false;
    ByteReader table(bytes.subspan(size_t(*tableAt), objectsEnd - size_t(*tableAt)));
    // Divides instead of multiplying, so a huge count cannot overflow. Three entries of 2 bytes in
    // a 5-byte table: 5 / 2 = 2, less than 3, refused. It also bounds the loop below by the size
    // of the input.
    if (*count > table.Left() / *offsetWidth) return false;
    for (uint64_t i = 0; i < *count; ++i) {
        const auto offset = table.UInt(*offsetWidth);
        if (!offset || *offset < kHeader || *offset >= *tableAt) return false;
    }
    return true;
}

PlistNode PlistParseBin(const PlistLib& lib, const char* bytes, size_t length) {
    // The library takes a 32-bit length; without the upper limit the cast below would cut a longer
    // one.
    if (!bytes || length == 0 || length > UINT32_MAX || !lib.Loaded()) return PlistNode();
    if (!BinaryPlistFrameFits(std::span(reinterpret_cast<const uint8_t*>(bytes), length))) return PlistNode();
    plist_t root = nullptr;
    lib.Api().plist_from_bin(bytes, static_cast<uint32_t>(length), &root);
    // The holder can be neither copied nor moved; returning a temporary builds it directly in the
    // caller's variable. A null root from a refused parse is fine, as the readers accept it.
    return PlistNode(lib, root);
}

// A library type the enum does not list keeps its number and so matches none of the readers'
// checks.
PlistNodeType PlistType(const PlistLib& lib, plist_t node) {
    return node && lib.Loaded() ? static_cast<PlistNodeType>(lib.Api().plist_get_node_type(node))
                                : PlistNodeType::None;
}

plist_t PlistDictItem(const PlistLib& lib, plist_t dict, const char* key) {
    return PlistType(lib, dict) == PlistNodeType::Dict ? lib.Api().plist_dict_get_item(dict, key) : nullptr;
}

// An absent value stays distinct from a stored 0; callers pick their own default with value_or.
std::optional<uint64_t> PlistUint(const PlistLib& lib, plist_t node) {
    if (PlistType(lib, node) != PlistNodeType::Uint) return std::nullopt;
    uint64_t value = 0;
    lib.Api().plist_get_uint_val(node, &value);
    return value;
}

// There is no conversion between number types: a 3 stored as an integer gives no value here.
std::optional<double> PlistReal(const PlistLib& lib, plist_t node) {
    if (PlistType(lib, node) != PlistNodeType::Real) return std::nullopt;
    double value = 0;
    lib.Api().plist_get_real_val(node, &value);
    return value;
}

std::optional<std::string> PlistString(const PlistLib& lib, plist_t node) {
    if (PlistType(lib, node) != PlistNodeType::String) return std::nullopt;
    // Read with its stored length: the library's copying read asserts that the length matches
    // the text up to its first NUL, and a sender's binary list can make them differ. A string
    // holding a NUL is refused, so no caller's C-string use of it sees less than was sent.
    uint64_t length = 0;
    const char* value = lib.Api().plist_get_string_ptr(node, &length);
    if (!value || std::memchr(value, '\0', length)) return std::nullopt;
    return std::string(value, length);
}

// An empty data node gives an empty vector and a node of another type gives no value, so callers
// that need bytes must test both.
std::optional<std::vector<uint8_t>> PlistData(const PlistLib& lib, plist_t node) {
    if (PlistType(lib, node) != PlistNodeType::Data) return std::nullopt;
    char* value = nullptr;
    uint64_t length = 0;
    lib.Api().plist_get_data_val(node, &value, &length);
    std::vector<uint8_t> out;
    if (value) out.assign(value, value + length);
    std::free(value);
    return out;
}

// The 0 for other nodes lets callers loop over a missing array without a check, and makes
// PlistArrayItem return null for it.
uint32_t PlistArraySize(const PlistLib& lib, plist_t node) {
    return PlistType(lib, node) == PlistNodeType::Array ? lib.Api().plist_array_get_size(node) : 0;
}

plist_t PlistArrayItem(const PlistLib& lib, plist_t node, uint32_t index) {
    return index < PlistArraySize(lib, node) ? lib.Api().plist_array_get_item(node, index) : nullptr;
}
