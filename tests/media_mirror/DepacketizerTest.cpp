// The RFC 6184 depacketiser on packets built by hand: single units, aggregates, fragments,
// and fragments lost on the way.
#include "RtpH264Depacketizer.h"
#include "TestHex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds hand-made RTP packets to an H.264 depacketiser and compares the units it emits with
// expected hex text. The builders at the top make the packet header and the aggregate and fragment
// payloads, and the table combines them into cases of one or more packets. For each case a new
// depacketiser takes the packets in order and hands finished units to a sink, whose list must
// equal the expected one in content and order. Malformed packets sit in the same table with an
// empty list, or with just the units that were whole.
std::vector<uint8_t> Rtp(uint16_t sequence, const std::vector<uint8_t>& payload, int pt = 96,
                         bool padding = false, bool extension = false) {
    // Version 2 sits in the top two bits, with the padding flag at 0x20 and the extension flag at
    // 0x10, so both together give 0xB0. The sequence number goes in high byte first; timestamp 1
    // and the source id are the same in each packet built here.
    std::vector<uint8_t> p = {static_cast<uint8_t>(0x80 | (padding ? 0x20 : 0) | (extension ? 0x10 : 0)),
                              static_cast<uint8_t>(pt),
                              static_cast<uint8_t>(sequence >> 8),
                              static_cast<uint8_t>(sequence),
                              0,
                              0,
                              0,
                              1,
                              0x12,
                              0x34,
                              0x56,
                              0x78};
    // The extension's length field counts 32-bit words after its own four bytes: 1 here means the
    // four 9s, so eight bytes must be skipped before the payload.
    if (extension) p.insert(p.end(), {0xBE, 0xDE, 0, 1, 9, 9, 9, 9});
    p.insert(p.end(), payload.begin(), payload.end());
    // The last padding byte gives the padding's length and counts itself, so 3 removes exactly
    // these three bytes.
    if (padding) p.insert(p.end(), {0, 0, 3});
    return p;
}

// Turns each unit into hex during the callback, so nothing here depends on the span staying valid
// afterwards, and a failed comparison prints readable text.
struct Sink {
    std::vector<std::string> units;
    void On(std::span<const uint8_t> unit) { units.push_back(ToHex(unit.data(), unit.size())); }
};

} // namespace

TEST(RtpH264Depacketizer, Table) {
    const std::vector<uint8_t> sps = {0x67, 0x42, 0x00, 0x1e}, pps = {0x68, 0xce, 0x38, 0x80};
    const std::vector<uint8_t> idr = {0x65, 1, 2, 3, 4, 5, 6, 7, 8};
    // Splits the unit's header byte over two: the first keeps the top three bits with type 28, the
    // second carries the start and end flags with the real type. For 0x65 with the start flag that
    // is 0x7C 0x85, from which the receiver must rebuild 0x65 ahead of the joined bodies.
    auto fu = [](uint8_t nal, bool s, bool e, std::vector<uint8_t> body) {
        std::vector<uint8_t> p = {static_cast<uint8_t>((nal & 0xE0) | 28),
                                  static_cast<uint8_t>((s ? 0x80 : 0) | (e ? 0x40 : 0) | (nal & 0x1F))};
        p.insert(p.end(), body.begin(), body.end());
        return p;
    };
    // Type 24 is followed by units that each have a two-byte size in front, high byte first.
    std::vector<uint8_t> stap = {24, 0, 4};
    stap.insert(stap.end(), sps.begin(), sps.end());
    stap.insert(stap.end(), {0, 4});
    stap.insert(stap.end(), pps.begin(), pps.end());
    // The second size claims 40 bytes where one is left; the first unit is complete and must still
    // come out.
    std::vector<uint8_t> badStap = {24, 0, 4, 0x67, 0x42, 0, 0x1e, 0, 40, 0x68};

    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> packets;
        std::vector<std::string> units;
    };
    const Case cases[] = {
        {"single", {Rtp(1, idr)}, {"00000001650102030405060708"}},
        {"padding and extension", {Rtp(1, idr, 96, true, true)}, {"00000001650102030405060708"}},
        {"other payload type", {Rtp(1, idr, 97)}, {}},
        {"STAP-A", {Rtp(1, stap)}, {"000000016742001e", "0000000168ce3880"}},
        {"STAP-A cut short keeps the whole units", {Rtp(1, badStap)}, {"000000016742001e"}},
        {"FU-A",
         {Rtp(7, fu(0x65, true, false, {1, 2})), Rtp(8, fu(0x65, false, false, {3})),
          Rtp(9, fu(0x65, false, true, {4}))},
         {"000000016501020304"}},
        {"FU-A across the sequence wrap",
         {Rtp(65535, fu(0x65, true, false, {1})), Rtp(0, fu(0x65, false, true, {2}))},
         {"0000000165"
          "0102"}},
        {"FU-A missing a middle fragment",
         {Rtp(7, fu(0x65, true, false, {1})), Rtp(9, fu(0x65, false, true, {3})), Rtp(10, idr)},
         {"00000001650102030405060708"}},
        {"FU-A missing its start",
         {Rtp(8, fu(0x65, false, false, {2})), Rtp(9, fu(0x65, false, true, {3}))},
         {}},
        {"FU-A missing its end, then a new unit",
         {Rtp(1, fu(0x65, true, false, {1})), Rtp(2, fu(0x41, true, false, {7})),
          Rtp(3, fu(0x41, false, true, {8}))},
         {"000000014107"
          "08"}},
        {"too short to parse", {{0x80, 96, 0, 1}, Rtp(2, {})}, {}},
        // Counts and lengths from the packet that run past its end: refused, never read past it.
        {"CSRCs and padding longer than the packet",
         {FromHex("ab6000019800000112355678"
                  "3d0102030405060708178060000200000100ee563478180700000467")},
         {}},
        {"padding longer than the payload", {{0xA0, 96, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0x65, 1, 255}}, {}},
        {"padding eating the whole payload", {{0xA0, 96, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0x65, 1, 3}}, {}},
        {"extension longer than the packet",
         {{0x90, 96, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0xBE, 0xDE, 0xFF, 0xFF, 0x65, 1}},
         {}},
        {"extension header cut short", {{0x90, 96, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0xBE, 0xDE, 0}}, {}},
        {"STAP-A unit size running past the end", {Rtp(1, {24, 0xFF, 0xFF, 0x67, 1})}, {}},
        {"FU-A header without a body", {Rtp(1, {0x7C, 0x85})}, {}},
    };
    for (const Case& c : cases) {
        Sink sink;
        // A new object for each case keeps sequence numbers and half-built units from leaking into
        // the next. The sink is declared first because the callback holds a reference to it.
        RtpH264Depacketizer d(96, [&sink](std::span<const uint8_t> unit) { sink.On(unit); });
        for (const auto& p : c.packets)
            d.Push(p.data(), p.size());
        EXPECT_EQ(sink.units, c.units) << c.name;
    }
}
