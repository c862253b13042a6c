// The SDP parser over arbitrary bytes; every value it hands out must lie inside its copy.
#include "SdpParser.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto r = SdpParse(reinterpret_cast<const char*>(data), static_cast<int>(size));
    if (!r) return 0;
    const char* begin = r->text.data();
    const char* end = begin + r->text.size();
    for (const char* p : {r->version, r->origin, r->connection, r->sessionName, r->time, r->media, r->rtpmap,
                          r->fmtp, r->aesiv, r->minLatency}) {
        if (!p) continue;
        if (p < begin || p > end || p + std::strlen(p) > end) std::abort();
    }
    return 0;
}
