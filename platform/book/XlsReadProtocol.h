// What omx-xls-read (XlsReadMain.cpp) tells XlsReader: record tags, failure codes besides
// FreeXL's own (negative) ones, and the bounds the reading process keeps.
#pragma once

#include <cstdint>

namespace XlsRead {

constexpr char kSheet = 'S';
constexpr char kNumber = 'N';
constexpr char kText = 'T';
constexpr char kEnd = 'K';
constexpr char kError = 'E';

constexpr int32_t kUsage = -1000;
constexpr int32_t kPassword = -1001;
constexpr int32_t kTooLarge = -1002;
constexpr int32_t kBrokenSheet = -1003;

constexpr unsigned kMaxSheets = 1000;
constexpr uint32_t kMaxTextBytes = 4 * 32767; // the longest cell text, in UTF-8 at most
constexpr uint64_t kMaxOutputBytes = uint64_t(256) << 20;
constexpr unsigned kCpuSeconds = 20;

} // namespace XlsRead
