/*
 * Wraps OpenSSL's EVP interface in functions over plain byte buffers and in two small stateful
 * classes. Contexts and keys sit in owning pointers, so an early return frees them, and failure
 * comes back as false, null, nullopt or an empty result. AesCtr128 and Digest carry a context from
 * call to call, while the free functions build what they need each time. A ReceiverIdentity is
 * filled from a random seed, and its two arrays have the layout that Ed25519Sign takes.
 */
#include "MirrorCrypto.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <climits>
#include <cstring>

// The context is set up aside and moved into FCtx only once it works. A failed call also drops the
// earlier context, so IsReady cannot report an old key as the new one. A repeated call starts a
// new keystream.
bool AesCtr128::Init(const uint8_t key[16], const uint8_t iv[16]) {
    EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ctr(), nullptr, key, iv) != 1) {
        FCtx.reset();
        return false;
    }
    FCtx = std::move(ctx);
    return true;
}

bool AesCtr128::Process(const uint8_t* in, uint8_t* out, size_t length) {
    if (!FCtx) return false;
    // EVP keeps the keystream position between updates, so a split call continues the stream.
    while (length > 0) {
        // EVP takes an int length, so larger buffers go through in pieces of at most 1073741823
        // bytes. That is no multiple of 16, which counter mode permits: the rest of a keystream
        // block serves the next piece.
        const int piece = length > INT_MAX / 2 ? INT_MAX / 2 : static_cast<int>(length);
        int written = 0;
        // Counter mode returns as many bytes as it is given, so another count means failure.
        // Pieces done before it stay written in out.
        if (EVP_EncryptUpdate(FCtx.get(), out, &written, in, piece) != 1 || written != piece) return false;
        in += piece;
        out += piece;
        length -= static_cast<size_t>(piece);
    }
    return true;
}

bool AesCbc128Decrypt(const uint8_t key[16], const uint8_t iv[16], const uint8_t* in, uint8_t* out,
                      size_t length) {
    if (length % 16 != 0 || length > INT_MAX) return false;
    // Succeeds without touching key, iv or the buffers.
    if (length == 0) return true;
    EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key, iv) != 1) return false;
    // With padding on, EVP would hold back the last block and strip its padding bytes. Off, 32
    // bytes in give 32 bytes out.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    int written = 0;
    if (EVP_DecryptUpdate(ctx.get(), out, &written, in, static_cast<int>(length)) != 1) return false;
    int tail = 0;
    // Without padding the final step adds no bytes and only fails on a partial block, so the sum
    // has to equal length.
    return EVP_DecryptFinal_ex(ctx.get(), out + written, &tail) == 1 &&
           static_cast<size_t>(written + tail) == length;
}

// A constructor has no result to return, so a failed set-up leaves FCtx null: Update then does
// nothing and Final returns an empty vector.
Digest::Digest(Kind kind) : FCtx(EVP_MD_CTX_new()) {
    if (FCtx && EVP_DigestInit_ex(FCtx.get(), kind == Kind::Sha512 ? EVP_sha512() : EVP_md5(), nullptr) != 1)
        FCtx.reset();
}

void Digest::Update(std::span<const uint8_t> bytes) {
    if (FCtx && !bytes.empty()) EVP_DigestUpdate(FCtx.get(), bytes.data(), bytes.size());
}

std::vector<uint8_t> Digest::Final() {
    std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    if (!FCtx || EVP_DigestFinal_ex(FCtx.get(), out.data(), &size) != 1) return {};
    // Dropping the context makes a second Final return an empty vector instead of finalising
    // twice.
    FCtx.reset();
    out.resize(size);
    return out;
}

std::vector<uint8_t> Sha512Of(std::span<const uint8_t> bytes) {
    Digest d(Digest::Kind::Sha512);
    d.Update(bytes);
    return d.Final();
}

std::vector<uint8_t> Md5Of(std::string_view text) {
    Digest d(Digest::Kind::Md5);
    d.Update(text);
    return d.Final();
}

bool X25519(uint8_t out[32], const uint8_t secret[32], const uint8_t* point) {
    EvpPkeyPtr own(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, secret, 32));
    if (!own) return false;
    size_t size = 32;
    // The public key is the secret times the base point, so without a peer reading it back is the
    // whole answer. size goes in as the room in out and returns as the bytes written.
    if (!point) return EVP_PKEY_get_raw_public_key(own.get(), out, &size) == 1 && size == 32;
    EvpPkeyPtr peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, point, 32));
    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(own.get(), nullptr));
    if (!peer || !ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
        EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1)
        return false;
    // OpenSSL refuses a low-order point here (an all-zero secret); the caller sees the failure.
    return EVP_PKEY_derive(ctx.get(), out, &size) == 1 && size == 32;
}

bool RandomBytes(uint8_t* out, size_t length) {
    // The limit is tested first because RAND_bytes takes an int and the cast would otherwise
    // change the length.
    return length <= INT_MAX && RAND_bytes(out, static_cast<int>(length)) == 1;
}

bool Ed25519CreateSeed(uint8_t seed[32]) {
    return RandomBytes(seed, 32);
}

bool Ed25519CreateKeypair(uint8_t publicKey[32], uint8_t secretKey[64], const uint8_t seed[32]) {
    EvpPkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, 32));
    size_t size = 32;
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), publicKey, &size) != 1 || size != 32) return false;
    // Written only after the public key came out whole, so a failure leaves secretKey untouched.
    // Bytes 0 to 31 hold the seed and 32 to 63 the public key.
    std::memcpy(secretKey, seed, 32);
    std::memcpy(secretKey + 32, publicKey, 32);
    return true;
}

ReceiverIdentity::~ReceiverIdentity() {
    // OPENSSL_cleanse is used because a plain memset just before the object's end may be optimised
    // away.
    OPENSSL_cleanse(secretKey, sizeof secretKey);
}

bool ReceiverIdentity::Make() {
    uint8_t seed[32];
    // The result is kept in a variable so that the seed is wiped on success and on failure alike.
    const bool made = Ed25519CreateSeed(seed) && Ed25519CreateKeypair(publicKey, secretKey, seed);
    OPENSSL_cleanse(seed, sizeof seed);
    return made;
}

std::shared_ptr<ReceiverIdentity> MakeReceiverIdentity() {
    auto identity = std::make_shared<ReceiverIdentity>();
    return identity->Make() ? identity : nullptr;
}

bool Ed25519Sign(uint8_t signature[64], const uint8_t* message, size_t length, const uint8_t publicKey[32],
                 const uint8_t secretKey[64]) {
    // The public half is derived again from the seed; a pair that does not match is refused
    // rather than signed with a key the caller did not mean.
    EvpPkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, secretKey, 32));
    // Only the seed half of secretKey is read; its public half plays no part in this comparison.
    uint8_t derived[32];
    size_t size = 32;
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), derived, &size) != 1 ||
        std::memcmp(derived, publicKey, 32))
        return false;
    EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    size_t sigSize = 64;
    // The digest type is null because Ed25519 does its own hashing, and it signs the message in
    // one call rather than in updates.
    return ctx && EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestSign(ctx.get(), signature, &sigSize, message, length) == 1 && sigSize == 64;
}

bool Ed25519Verify(const uint8_t signature[64], const uint8_t* message, size_t length,
                   const uint8_t publicKey[32]) {
    EvpPkeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey, 32));
    EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    // EVP_DigestVerify returns 0 for a mismatch and may return a negative value for other errors;
    // comparing with 1 turns both into false.
    return key && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestVerify(ctx.get(), signature, 64, message, length) == 1;
}

std::string Base64Encode(const uint8_t* data, size_t length) {
    if (length == 0) return {};
    if (length > INT_MAX / 2) return {};
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock writes. For 4 bytes that is 4 * 2 + 1 = 9, cut to 8 below.
    std::string out(4 * ((length + 2) / 3) + 1, '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(length));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text) {
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // EVP_DecodeBlock counts padding as zero bytes and skips blanks silently: check the text
    // here so its answer is exact.
    size_t body = text.size();
    while (body > 0 && text[body - 1] == '=')
        --body;
    // A last group of one character carries 6 bits, too few for a byte, so 5 characters cannot be
    // valid.
    if (text.size() - body > 2 || body % 4 == 1 || text.size() > INT_MAX / 2) return std::nullopt;
    // Padding may be absent but not wrong: "TWE" and "TWE=" pass, "TWE==" does not.
    if (text.size() != body && text.size() % 4 != 0) return std::nullopt;
    for (size_t i = 0; i < body; ++i)
        if (alphabet.find(text[i]) == std::string_view::npos) return std::nullopt;
    // Only empty text gets this far, since one or two lone "=" fail the test above.
    if (body == 0) return std::vector<uint8_t>{};
    std::string padded(text.substr(0, body));
    while (padded.size() % 4 != 0)
        padded.push_back('=');
    std::vector<uint8_t> out(padded.size() / 4 * 3);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(padded.data()),
                                  static_cast<int>(padded.size()));
    if (n < 0) return std::nullopt;
    // The zero bytes that stand for padding are cut off: "TWE" is padded to 4 characters, n is 3,
    // and 3 - 1 leaves 2 bytes.
    out.resize(static_cast<size_t>(n) - (padded.size() - body));
    return out;
}
