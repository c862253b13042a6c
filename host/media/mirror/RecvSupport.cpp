/*
 * Helpers for authentication, key derivation, text forms and socket reads, none of which keeps
 * state between calls. A digest login starts with a nonce from DigestNonceCreate; DigestCheck
 * later takes the sender's header apart and has DigestResponse compute the answer to compare with.
 * The hash text goes through DigestHex, whose fixed 32 characters carry no terminator, so callers
 * pass the length along. Output buffers and the splitting cursor belong to the caller.
 */
#include "RecvSupport.h"

#include "MirrorCrypto.h"

#include <openssl/crypto.h>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

constexpr char kHexLower[] = "0123456789abcdef";
constexpr char kHexUpper[] = "0123456789ABCDEF";

std::string HexMd5(std::string_view text) {
    const std::vector<uint8_t> digest = Md5Of(text);
    char hex[32];
    DigestHex(digest.data(), hex);
    return std::string(hex, sizeof hex);
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

} // namespace

void DigestHex(const uint8_t digest[16], char out[32]) {
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = kHexLower[digest[i] >> 4];
        out[2 * i + 1] = kHexLower[digest[i] & 0x0F];
    }
}

std::string DigestResponse(std::string_view username, std::string_view realm, std::string_view password,
                           std::string_view nonce, std::string_view method, std::string_view uri) {
    // The outer hash takes the inner hashes as 32-character lower-case text, not as 16 raw bytes;
    // another letter case would give a different response.
    const std::string ha1 =
        HexMd5(std::string(username) + ":" + std::string(realm) + ":" + std::string(password));
    const std::string ha2 = HexMd5(std::string(method) + ":" + std::string(uri));
    return HexMd5(ha1 + ":" + std::string(nonce) + ":" + ha2);
}

std::string DigestNonceCreate() {
    // Random rather than a hash of the tick count, which a sender could predict.
    uint8_t bytes[16] = {};
    RandomBytes(bytes, sizeof bytes);
    char hex[32];
    DigestHex(bytes, hex);
    return std::string(hex, sizeof hex);
}

bool DigestCheck(std::string_view realm, std::string_view password, std::string_view nonce,
                 std::string_view method, std::string_view uri, const char* authorization) {
    if (!authorization) return false;
    std::string_view rest(authorization);
    if (rest.substr(0, 6) != "Digest") return false;
    rest.remove_prefix(6);

    struct Part {
        std::string_view prefix;
        std::string_view value;
        bool found = false;
    };
    Part parts[] = {{"username=\"", {}, false},
                    {"realm=\"", {}, false},
                    {"nonce=\"", {}, false},
                    {"uri=\"", {}, false},
                    {"response=\"", {}, false}};
    // Items are handled one comma at a time, in whatever order they come. For username="bob" the
    // closing quote goes first, then the 10-character prefix, which leaves bob. Items that do not
    // end in a quote are passed over, and a repeated part keeps its last value.
    while (true) {
        const size_t comma = rest.find(',');
        std::string_view item = TrimBlanks(rest.substr(0, comma));
        if (!item.empty() && item.back() == '"') {
            item.remove_suffix(1);
            for (Part& p : parts)
                if (item.substr(0, p.prefix.size()) == p.prefix) {
                    p.value = item.substr(p.prefix.size());
                    p.found = true;
                    break;
                }
        }
        // Tested after the item is handled, since the last item has no comma behind it.
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    for (const Part& p : parts)
        if (!p.found) return false;
    if (parts[1].value != realm || parts[2].value != nonce || parts[3].value != uri) return false;
    const std::string expected = DigestResponse(parts[0].value, realm, password, nonce, method, uri);
    // The size test comes first because CRYPTO_memcmp reads expected.size() bytes from both sides.
    // Its running time does not show how many leading characters matched.
    return parts[4].value.size() == expected.size() &&
           CRYPTO_memcmp(parts[4].value.data(), expected.data(), expected.size()) == 0;
}

void PairDeriveKey(const char* label, int labelLength, const uint8_t* secret, int secretLength,
                   uint8_t out[64]) {
    Digest d(Digest::Kind::Sha512);
    // A negative length counts as zero; cast directly to size_t it would become a huge span.
    d.Update(std::string_view(label, static_cast<size_t>(std::max(labelLength, 0))));
    d.Update(std::span(secret, static_cast<size_t>(std::max(secretLength, 0))));
    const std::vector<uint8_t> digest = d.Final();
    std::memcpy(out, digest.data(), 64);
}

void StreamKeyDerive(const char* label1, const char* label2, const uint8_t key[16], uint8_t out1[64],
                     uint8_t out2[64]) {
    // strlen leaves the label's NUL out of the hash.
    PairDeriveKey(label1, static_cast<int>(std::strlen(label1)), key, 16, out1);
    PairDeriveKey(label2, static_cast<int>(std::strlen(label2)), key, 16, out2);
}

std::string HexLower(const uint8_t* data, int length) {
    std::string out;
    out.reserve(2 * static_cast<size_t>(std::max(length, 0)));
    for (int i = 0; i < length; ++i) {
        out.push_back(kHexLower[data[i] >> 4]);
        out.push_back(kHexLower[data[i] & 0x0F]);
    }
    return out;
}

char* StrSplitNext(char** cursor, const char* delimiter) {
    char* token = *cursor;
    if (!token) return nullptr;
    char* hit = std::strstr(token, delimiter);
    // With "a,,b" and "," the calls return "a", "" and "b", then null. An empty delimiter matches
    // at the token itself and would never advance the cursor, so it yields the whole rest instead.
    if (hit && *delimiter) {
        *hit = '\0';
        *cursor = hit + std::strlen(delimiter);
    } else {
        *cursor = nullptr;
    }
    return token;
}

int HwAddrPlain(char* buffer, int size, const uint8_t* address, int length) {
    // Two digits a byte plus the NUL: 6 bytes need 13.
    const int needed = 2 * length + 1;
    if (size <= 0 || length < 0 || size < needed) return -1;
    for (int i = 0; i < length; ++i) {
        buffer[2 * i] = kHexUpper[address[i] >> 4];
        buffer[2 * i + 1] = kHexUpper[address[i] & 0x0F];
    }
    buffer[2 * length] = '\0';
    return needed;
}

int HwAddrColons(char* buffer, int size, const uint8_t* address, int length) {
    // 6 bytes need 18: 12 digits, 5 colons and the NUL. An empty address has no colon to save, so
    // the NUL is counted by itself.
    const int needed = length > 0 ? 3 * length : 1;
    if (size <= 0 || length < 0 || size < needed) return -1;
    int at = 0;
    for (int i = 0; i < length; ++i) {
        if (i > 0) buffer[at++] = ':';
        buffer[at++] = kHexLower[address[i] >> 4];
        buffer[at++] = kHexLower[address[i] & 0x0F];
    }
    buffer[at] = '\0';
    return needed;
}

int SockReadTimed(int socket, char* buffer, int length) {
    if (socket < 0 || length <= 0) return 0;
    // A signal does not shorten the wait: callers count time-outs to give up on a sender.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1005);
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{socket, POLLIN, 0};
        // Clamped at zero because poll takes a negative time-out as waiting forever. Once the
        // deadline has passed, this is a last look without waiting.
        const int ready = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
        if (ready == 0) return 0;
        if (ready < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        // Readiness can be gone by the time of the read; MSG_DONTWAIT then gives EAGAIN instead of
        // blocking past the deadline, and the loop waits out the time left.
        const ssize_t n = ::recv(socket, buffer, static_cast<size_t>(std::min(length, 32768)), MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // recv reports an orderly close as 0, which becomes -1 here because 0 tells the caller
        // that nothing arrived in time.
        if (n <= 0) return -1;
        return static_cast<int>(n);
    }
}
