// Hexadecimal text for byte vectors, so a failed comparison prints both sides readably.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Converts between hexadecimal text and bytes, two digits to a byte. FromHex drops an odd last
// digit, so "abc" gives the single byte 0xab, and std::stoi throws if a pair holds no number.
inline std::vector<uint8_t> FromHex(std::string_view hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

inline std::string ToHex(const uint8_t* data, size_t length) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        // High half first: 0x4d becomes "4d".
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}
inline std::string ToHex(const std::vector<uint8_t>& v) {
    return ToHex(v.data(), v.size());
}
