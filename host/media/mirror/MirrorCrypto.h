// The receiver's cryptography, each a published algorithm on OpenSSL 3: AES-128 in counter
// mode (one keystream across calls) and in unpadded CBC, SHA-512, MD5, X25519, Ed25519,
// secure random bytes and base64.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct EvpCipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct EvpMdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct EvpPkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct EvpPkeyCtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using EvpCipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, EvpCipherCtxFree>;
using EvpMdCtxPtr = std::unique_ptr<EVP_MD_CTX, EvpMdCtxFree>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, EvpPkeyFree>;
using EvpPkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, EvpPkeyCtxFree>;

// AES-128-CTR (SP 800-38A) with the counter block carried between calls: consecutive Process
// calls continue one keystream, whatever sizes they split the data into. Input and output
// may be the same buffer.
class AesCtr128 {
public:
    // False when OpenSSL cannot set the cipher up; the object is then unusable.
    bool Init(const uint8_t key[16], const uint8_t iv[16]);
    bool Process(const uint8_t* in, uint8_t* out, size_t length);
    bool IsReady() const { return FCtx != nullptr; }

private:
    EvpCipherCtxPtr FCtx;
};

// AES-128-CBC decryption of whole 16-byte blocks, no padding. A length that is not a multiple
// of 16 fails; the caller keeps the tail in the clear as its format says.
bool AesCbc128Decrypt(const uint8_t key[16], const uint8_t iv[16], const uint8_t* in, uint8_t* out,
                      size_t length);

// Streaming digests (FIPS 180-4 SHA-512, RFC 1321 MD5).
class Digest {
public:
    enum class Kind { Sha512, Md5 };
    explicit Digest(Kind kind);
    void Update(std::span<const uint8_t> bytes);
    void Update(std::string_view text) {
        Update({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    }
    // 64 bytes for SHA-512, 16 for MD5. The object is spent afterwards.
    std::vector<uint8_t> Final();

private:
    EvpMdCtxPtr FCtx;
};
std::vector<uint8_t> Sha512Of(std::span<const uint8_t> bytes);
std::vector<uint8_t> Md5Of(std::string_view text);

// X25519 (RFC 7748): out = secret * point, or secret * base point when point is null.
// A point OpenSSL refuses (low order: the shared secret would be all zeros) is a failure.
bool X25519(uint8_t out[32], const uint8_t secret[32], const uint8_t* point);

// Secure random bytes; false when the system's source fails.
bool RandomBytes(uint8_t* out, size_t length);

// Ed25519 (RFC 8032). The 64-byte secret key is the seed followed by the public key: only
// stored by the receiver and handed back to Ed25519Sign.
bool Ed25519CreateSeed(uint8_t seed[32]);
bool Ed25519CreateKeypair(uint8_t publicKey[32], uint8_t secretKey[64], const uint8_t seed[32]);
bool Ed25519Sign(uint8_t signature[64], const uint8_t* message, size_t length, const uint8_t publicKey[32],
                 const uint8_t secretKey[64]);
bool Ed25519Verify(const uint8_t signature[64], const uint8_t* message, size_t length,
                   const uint8_t publicKey[32]);

// The receiver's Ed25519 identity: announced as "pk", reported by "/info" and signed with in
// pair-verify. Each run of the receiver makes its own and hands it to what needs it.
struct ReceiverIdentity {
    uint8_t publicKey[32] = {};
    uint8_t secretKey[64] = {};
    ReceiverIdentity() = default;
    ReceiverIdentity(const ReceiverIdentity&) = delete;
    ReceiverIdentity& operator=(const ReceiverIdentity&) = delete;
    ~ReceiverIdentity();
    // A fresh key pair; false (the keys left as they were) when the crypto library fails.
    bool Make();
};

// A new identity, or null when the crypto library cannot make one.
std::shared_ptr<ReceiverIdentity> MakeReceiverIdentity();

// Base64 with the standard alphabet and "=" padding (RFC 4648). Decoding accepts text with
// its padding left off; anything else that is not base64 gives nothing.
std::string Base64Encode(const uint8_t* data, size_t length);
std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text);
