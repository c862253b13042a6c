// Per-sender helpers of the receiver: the text that keys every per-sender map, the stored
// H.264 parameter sets and the AES-128-CTR state that decrypts the mirrored stream.
#pragma once

#include "MirrorCrypto.h"

#include <QString>

#include <cstdint>
#include <vector>

// Dotted decimal for 4 bytes, eight groups of four lower-case hexadecimal digits for 16 bytes
// (no shortening), empty text for any other count.
QString SenderAddressToString(const uint8_t* address, int count);

// The sender's parameter sets in Annex B form, held whole: they are built from two decoded
// sets and a fixed-size record would cut or overflow them.
struct CodecConfigRecord {
    std::vector<uint8_t> bytes;
};
void StoreParameterSets(CodecConfigRecord* record, const uint8_t* bytes, int count);

// The stream's counter-mode state; Process continues one keystream across calls.
struct StreamCipher {
    uint8_t key[16] = {};
    uint8_t iv[16] = {};
    AesCtr128 ctr;
    // The serial of the control connection that set the stream up: its session's connections
    // come from it on, an earlier session's before it.
    uint64_t session = 0;
};
// False when the cipher cannot be set up; the sender's stream cannot be decrypted then.
bool InitStreamDecryptor(StreamCipher* state, const uint8_t key[16], const uint8_t iv[16]);
