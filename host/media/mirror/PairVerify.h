// The two-step pair-verify exchange both receiver services answer: X25519 key agreement,
// Ed25519 signatures under the receiver's identity, and AES-128-CTR over the signatures with
// one keystream that runs from the first step into the second. Each connection holds a record
// of its own, so two senders pairing at once do not disturb each other.
#pragma once

#include "MirrorCrypto.h"

#include <cstdint>
#include <string>

class HttpResponse;
struct RecvLogger;

struct PairingRecord {
    uint8_t ourEphemeralPublic[32] = {};
    uint8_t ourEphemeralSecret[32] = {};
    uint8_t sharedSecret[32] = {};
    uint8_t peerEphemeralPublic[32] = {};
    uint8_t ourSignPublic[32] = {};
    uint8_t ourSignSecret[64] = {};
    uint8_t peerSignPublic[32] = {};
    AesCtr128 ctr; // ready once a first step has run
    ~PairingRecord();
};

inline constexpr int kPairVerifyBodyBytes = 68;
inline constexpr int kPairVerifyReplyBytes = 96;

enum class PairVerifyOutcome {
    TooShort, // fewer than 68 bytes: refused, the record untouched
    Answered, // a first step: reply holds the 96-byte answer
    Verified, // a second step whose signature verifies
    Rejected, // a second step that does not verify (or has no first step)
    Failed    // the crypto library failed in a first step
};

// Copies the receiver's identity into the record; done when the connection opens.
void PairingLoadIdentity(PairingRecord* record, const ReceiverIdentity& identity);

// Byte 0 of the body selects the step: 1 the first, anything else the second.
PairVerifyOutcome PairVerifyStep(PairingRecord* record, const uint8_t* body, int length,
                                 uint8_t reply[kPairVerifyReplyBytes]);

// Answers a pair-verify request of either service: runs the step on the request's body, puts
// the reply in body and marks response as an octet stream; a step that fails also closes the
// connection. A body too short is only logged: the caller answers it with a 400 of its own
// protocol in place of response.
PairVerifyOutcome PairVerifyAnswer(PairingRecord* record, RecvLogger* logger, const std::string& data,
                                   HttpResponse* response, std::string* body);
