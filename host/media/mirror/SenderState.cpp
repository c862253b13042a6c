/*
 * Formats a raw IP address as map-key text, replaces a record's parameter-set bytes, and loads a
 * key and IV into both a cipher record and its counter-mode context.
 */
#include "SenderState.h"

#include <cstring>

QString SenderAddressToString(const uint8_t* address, int count) {
    if (count == 4) return QString::asprintf("%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
    if (count != 16) return {};
    QString text;
    text.reserve(39);
    for (int i = 0; i < 16; i += 2) {
        if (i) text += QLatin1Char(':');
        // Bytes keep their order, so fe 80 gives "fe80"; eight groups of four digits and seven
        // colons fill the 39 characters reserved.
        text += QString::asprintf("%02x%02x", address[i], address[i + 1]);
    }
    return text;
}

void StoreParameterSets(CodecConfigRecord* record, const uint8_t* bytes, int count) {
    if (count <= 0 || !bytes) {
        record->bytes.clear();
        return;
    }
    record->bytes.assign(bytes, bytes + count);
}

bool InitStreamDecryptor(StreamCipher* state, const uint8_t key[16], const uint8_t iv[16]) {
    std::memcpy(state->key, key, 16);
    std::memcpy(state->iv, iv, 16);
    return state->ctr.Init(key, iv);
}
