// A reader over bytes from a sender that cannot step past either end: every length, offset and
// count taken from the bytes goes through it, so a value that does not fit is a refusal rather
// than an unsigned wrap. A read that does not fit leaves the reader as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> bytes) : FBytes(bytes) {}

    size_t Left() const { return FBytes.size(); }
    bool Empty() const { return FBytes.empty(); }
    std::span<const uint8_t> Rest() const { return FBytes; }

    std::optional<uint8_t> U8() {
        if (FBytes.empty()) return std::nullopt;
        const uint8_t value = FBytes[0];
        FBytes = FBytes.subspan(1);
        return value;
    }

    // Big-endian, as RTP and its payloads carry numbers.
    std::optional<uint16_t> U16() {
        if (FBytes.size() < 2) return std::nullopt;
        const auto value = static_cast<uint16_t>(FBytes[0] << 8 | FBytes[1]);
        FBytes = FBytes.subspan(2);
        return value;
    }

    std::optional<uint32_t> U32() {
        if (FBytes.size() < 4) return std::nullopt;
        const uint32_t value = static_cast<uint32_t>(FBytes[0]) << 24 |
                               static_cast<uint32_t>(FBytes[1]) << 16 |
                               static_cast<uint32_t>(FBytes[2]) << 8 | FBytes[3];
        FBytes = FBytes.subspan(4);
        return value;
    }

    // A big-endian whole number of 1 to 8 bytes (binary property lists size theirs so).
    std::optional<uint64_t> UInt(size_t width) {
        if (width < 1 || width > 8 || FBytes.size() < width) return std::nullopt;
        uint64_t value = 0;
        for (size_t i = 0; i < width; ++i)
            value = value << 8 | FBytes[i];
        FBytes = FBytes.subspan(width);
        return value;
    }

    std::optional<std::span<const uint8_t>> Take(size_t count) {
        if (count > FBytes.size()) return std::nullopt;
        const std::span<const uint8_t> taken = FBytes.first(count);
        FBytes = FBytes.subspan(count);
        return taken;
    }

    bool Skip(size_t count) { return Take(count).has_value(); }

    // The bytes before the next `delimiter`, which is taken too; nothing is taken when the
    // delimiter is not among the bytes left (text lines, header fields).
    std::optional<std::span<const uint8_t>> TakeUntil(uint8_t delimiter) {
        for (size_t i = 0; i < FBytes.size(); ++i) {
            if (FBytes[i] != delimiter) continue;
            const std::span<const uint8_t> taken = FBytes.first(i);
            FBytes = FBytes.subspan(i + 1);
            return taken;
        }
        return std::nullopt;
    }

    // The bytes before the next `delimiter` (taken too) or, when none is left, all the rest;
    // nothing once the reader is empty. Walks a list such as "a;b;c".
    std::optional<std::span<const uint8_t>> TakeField(uint8_t delimiter) {
        if (FBytes.empty()) return std::nullopt;
        if (auto field = TakeUntil(delimiter)) return field;
        return Take(FBytes.size());
    }

    // The last byte, without taking it.
    std::optional<uint8_t> Back() const {
        if (FBytes.empty()) return std::nullopt;
        return FBytes.back();
    }

    // Leaves the last count bytes out of what is still to be read (a trailer such as padding).
    bool DropBack(size_t count) {
        if (count > FBytes.size()) return false;
        FBytes = FBytes.first(FBytes.size() - count);
        return true;
    }

private:
    std::span<const uint8_t> FBytes;
};

// Bytes a reader took, seen as text.
inline std::string_view AsText(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

inline std::span<const uint8_t> AsBytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}
