// The receiver's request parser over arbitrary bytes, fed in pieces cut where the input's
// first byte says: the outcome must not depend on how the bytes arrive.
#include "HttpRequest.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const unsigned seed = data[0];
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;

    HttpRequest whole;
    const size_t usedWhole = whole.Feed(text, length);

    HttpRequest pieces;
    size_t at = 0, used = 0, step = 1 + seed % 7;
    while (at < length && !pieces.IsComplete() && !pieces.HasError()) {
        const size_t piece = std::min(step, length - at);
        used += pieces.Feed(text + at, piece);
        at += piece;
        step = 1 + (step * 5 + seed) % 13;
    }
    if (whole.IsComplete() != pieces.IsComplete() || whole.HasError() != pieces.HasError()) std::abort();
    if (whole.IsComplete()) {
        if (usedWhole != used || whole.Method() != pieces.Method() || whole.Url() != pieces.Url() ||
            whole.Body() != pieces.Body() || whole.Headers() != pieces.Headers())
            std::abort();
    }
    return 0;
}
