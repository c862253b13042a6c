// Property lists as the receiver's services write and read them: an XML document built in key
// order and turned into the binary form by the property-list library, and safe reads of the
// binary bodies senders post (every read checks the node's type first).
#pragma once

#include "PlistLib.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Node types of the property-list library (libplist 2.x); None for a null node.
enum class PlistNodeType {
    None = -1,
    Boolean = 0,
    Uint = 1,
    Real = 2,
    String = 3,
    Array = 4,
    Dict = 5,
    Data = 7,
};

// An XML property-list document with lines ended by CR LF, written in the order of the calls.
class PlistXmlWriter {
public:
    PlistXmlWriter();
    void BeginDict();
    void EndDict();
    void BeginArray();
    void EndArray();
    void Key(std::string_view key);
    void Integer(int64_t value);
    // Whole numbers are written without a fraction ("<real>3</real>").
    void Real(double value);
    void String(std::string_view value);
    void Bool(bool value);
    void Data(const uint8_t* bytes, size_t length);
    // The document, closed.
    std::string Finish();

private:
    void Line(std::string_view text);
    std::string FText;
    int FDepth = 0;
};

// The XML document in the binary form; empty when the library is not loaded or refuses it.
std::string PlistXmlToBin(const PlistLib& lib, const std::string& xml);

// A parsed property list, freed with the holder through the library that made it (which
// outlives the holder).
class PlistNode {
public:
    PlistNode() = default;
    PlistNode(const PlistLib& lib, plist_t root) : FLib(&lib), FRoot(root) {}
    PlistNode(const PlistNode&) = delete;
    PlistNode& operator=(const PlistNode&) = delete;
    ~PlistNode();
    plist_t Get() const { return FRoot; }

private:
    const PlistLib* FLib = nullptr;
    plist_t FRoot = nullptr;
};

// Whether a binary property list's frame holds together: its trailer's widths and counts, the
// top object and every object offset lie inside the bytes. Checked before the library reads it.
bool BinaryPlistFrameFits(std::span<const uint8_t> bytes);

// Null root when the bytes are no binary property list, its frame does not fit, or the
// library is not loaded.
PlistNode PlistParseBin(const PlistLib& lib, const char* bytes, size_t length);

// The reads of a parsed list, each checking the node's type first.
PlistNodeType PlistType(const PlistLib& lib, plist_t node);
plist_t PlistDictItem(const PlistLib& lib, plist_t dict, const char* key); // null unless dict is a dictionary
std::optional<uint64_t> PlistUint(const PlistLib& lib, plist_t node);
std::optional<double> PlistReal(const PlistLib& lib, plist_t node);
std::optional<std::string> PlistString(const PlistLib& lib, plist_t node);
std::optional<std::vector<uint8_t>> PlistData(const PlistLib& lib, plist_t node);
uint32_t PlistArraySize(const PlistLib& lib, plist_t node); // 0 unless an array
plist_t PlistArrayItem(const PlistLib& lib, plist_t node, uint32_t index);
