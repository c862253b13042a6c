// A mirror video channel fed arbitrary payloads: the first byte picks the kind (0 length-
// prefixed frame, 1 decoder configuration record, 3 RTP packets); for RTP the rest is a run
// of packets, each behind a one-byte length. Every access unit must start with a start code.
#include "ReceiverEvents.h"
#include "VideoChannel.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Every access unit must start with a start code; each goes back to the channel, so the next
// payload fills a buffer a longer one held.
void Drain(VideoChannel& ch, PayloadKind kind) {
    static constexpr uint8_t kStart[4] = {0, 0, 0, 1};
    while (auto unit = ch.TakeAccessUnit()) {
        if (kind != PayloadKind::Avcc &&
            (unit->bytes.size() < 5 || std::memcmp(unit->bytes.data(), kStart, 4)))
            std::abort();
        ch.GiveBack(std::move(unit));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static constexpr PayloadKind kKinds[] = {PayloadKind::Avcc, PayloadKind::Config, PayloadKind::Rtp};
    const PayloadKind kind = kKinds[data[0] % 3];
    ++data;
    --size;
    VideoChannel ch;
    if (kind == PayloadKind::Rtp) {
        while (size > 0) {
            const size_t length = std::min<size_t>(data[0], size - 1);
            ch.PushData(data + 1, static_cast<int>(length), kind);
            Drain(ch, kind);
            data += 1 + length;
            size -= 1 + length;
        }
    } else {
        // Twice, the second time into the buffers the first one left.
        for (int pass = 0; pass < 2; ++pass) {
            ch.PushData(data, static_cast<int>(size), kind);
            Drain(ch, kind);
        }
    }
    return 0;
}
