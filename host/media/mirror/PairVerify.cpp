/*
 * Runs the two pair-verify steps on one PairingRecord and turns the result into an HTTP response.
 * The first step stores the sender's two public keys, makes a fresh X25519 pair, signs both
 * ephemeral keys and encrypts that signature with a stream keyed from the shared secret. The
 * second step decrypts the sender's signature with the same stream, carried on, and checks it over
 * the two keys in the opposite order. The identity has to be loaded before the first step, which
 * signs with it.
 */
#include "PairVerify.h"

#include "ByteReader.h"
#include "HttpResponse.h"
#include "RecvLogger.h"
#include "RecvSupport.h"

#include <openssl/crypto.h>

#include <cstring>
#include <optional>
#include <span>

namespace {

constexpr char kKeyLabel[] = "Pair-Verify-AES-Key";
constexpr char kIvLabel[] = "Pair-Verify-AES-IV";

} // namespace

// OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is about to
// die.
PairingRecord::~PairingRecord() {
    OPENSSL_cleanse(ourEphemeralSecret, sizeof ourEphemeralSecret);
    OPENSSL_cleanse(sharedSecret, sizeof sharedSecret);
    OPENSSL_cleanse(ourSignSecret, sizeof ourSignSecret);
}

// The record keeps its own copy of both keys, and its destructor wipes the secret one.
void PairingLoadIdentity(PairingRecord* record, const ReceiverIdentity& identity) {
    std::memcpy(record->ourSignPublic, identity.publicKey, 32);
    std::memcpy(record->ourSignSecret, identity.secretKey, 64);
}

PairVerifyOutcome PairVerifyStep(PairingRecord* r, const uint8_t* body, int length,
                                 uint8_t reply[kPairVerifyReplyBytes]) {
    if (!body || length < kPairVerifyBodyBytes) return PairVerifyOutcome::TooShort;
    // Step byte, three bytes never read, then two 32-byte keys (first step) or the encrypted
    // 64-byte signature (second step); anything after them is not read.
    ByteReader in(std::span(body, size_t(length)));
    const std::optional<uint8_t> step = in.U8();
    const bool skipped = in.Skip(3);
    const auto first = in.Take(32);
    const auto second = in.Take(32);
    // The length check already covers 1 + 3 + 32 + 32 = 68 bytes; this test also keeps an empty
    // optional from being dereferenced below.
    if (!step || !skipped || !first || !second) return PairVerifyOutcome::TooShort;
    if (*step == 1) {
        // Both keys stay in the record because the second step's body carries just a signature,
        // and checking it needs them.
        std::memcpy(r->peerEphemeralPublic, first->data(), 32);
        std::memcpy(r->peerSignPublic, second->data(), 32);
        if (!RandomBytes(r->ourEphemeralSecret, 32) ||
            !X25519(r->ourEphemeralPublic, r->ourEphemeralSecret, nullptr))
            return PairVerifyOutcome::Failed;
        // A low-order point from the sender gives no shared secret: refused like a bad key.
        if (!X25519(r->sharedSecret, r->ourEphemeralSecret, r->peerEphemeralPublic)) {
            // With a fresh cipher a following second step is rejected instead of running on a
            // stream left from an earlier exchange.
            r->ctr = AesCtr128();
            return PairVerifyOutcome::Failed;
        }
        // Our key comes first here and the sender's second; the second step builds its message the
        // other way round, so the two signatures cover different bytes.
        uint8_t message[64];
        std::memcpy(message, r->ourEphemeralPublic, 32);
        std::memcpy(message + 32, r->peerEphemeralPublic, 32);
        uint8_t signature[64];
        if (!Ed25519Sign(signature, message, sizeof message, r->ourSignPublic, r->ourSignSecret))
            return PairVerifyOutcome::Failed;
        uint8_t key[64], iv[64];
        // The labels go in without their terminating NUL: 19 of the 20 bytes of kKeyLabel. AES-128
        // needs 16 bytes from each 64-byte result.
        PairDeriveKey(kKeyLabel, sizeof kKeyLabel - 1, r->sharedSecret, 32, key);
        PairDeriveKey(kIvLabel, sizeof kIvLabel - 1, r->sharedSecret, 32, iv);
        const bool ready = r->ctr.Init(key, iv);
        OPENSSL_cleanse(key, sizeof key);
        // Encrypts in place and moves the keystream on by 64 bytes, four AES blocks. The second
        // step decrypts from there, so the cipher must not be set up again in between.
        if (!ready || !r->ctr.Process(signature, signature, sizeof signature))
            return PairVerifyOutcome::Failed;
        // 32 + 64 = 96 bytes. The other outcomes leave reply unwritten.
        std::memcpy(reply, r->ourEphemeralPublic, 32);
        std::memcpy(reply + 32, signature, 64);
        return PairVerifyOutcome::Answered;
    }
    if (!r->ctr.IsReady()) return PairVerifyOutcome::Rejected;
    uint8_t encrypted[64];
    std::memcpy(encrypted, first->data(), 32);
    std::memcpy(encrypted + 32, second->data(), 32);
    uint8_t signature[64];
    // This moves the keystream on too, so the same body sent again would decrypt to other bytes; a
    // new try needs a new first step.
    if (!r->ctr.Process(encrypted, signature, sizeof signature)) return PairVerifyOutcome::Rejected;
    uint8_t message[64];
    std::memcpy(message, r->peerEphemeralPublic, 32);
    std::memcpy(message + 32, r->ourEphemeralPublic, 32);
    return Ed25519Verify(signature, message, sizeof message, r->peerSignPublic) ? PairVerifyOutcome::Verified
                                                                                : PairVerifyOutcome::Rejected;
}

PairVerifyOutcome PairVerifyAnswer(PairingRecord* record, RecvLogger* logger, const std::string& data,
                                   HttpResponse* response, std::string* body) {
    uint8_t reply[kPairVerifyReplyBytes];
    const PairVerifyOutcome outcome = PairVerifyStep(record, reinterpret_cast<const uint8_t*>(data.data()),
                                                     static_cast<int>(data.size()), reply);
    switch (outcome) {
    // Returns ahead of the header below, so response and body stay as the caller passed them.
    case PairVerifyOutcome::TooShort:
        RecvLog(logger, RecvLogLevel::Warning, "pair-verify body of %zu bytes refused", data.size());
        return outcome;
    case PairVerifyOutcome::Answered:
        body->assign(reinterpret_cast<const char*>(reply), sizeof reply);
        break;
    case PairVerifyOutcome::Verified:
        break;
    case PairVerifyOutcome::Rejected:
    case PairVerifyOutcome::Failed:
        RecvLog(logger, RecvLogLevel::Warning, "pair-verify failed");
        HttpResponseAddHeader(response, "Connection", "close");
        HttpResponseSetDisconnect(response, 1);
        break;
    }
    HttpResponseAddHeader(response, "Content-Type", "application/octet-stream");
    return outcome;
}
