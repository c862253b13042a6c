#include "RtpH264Depacketizer.h"

#include "ByteReader.h"

#include <cstring>

namespace {
constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
}

void RtpH264Depacketizer::Deliver(const uint8_t* nal, size_t length) {
    if (length == 0) return;
    FOut.assign(kStartCode, kStartCode + 4);
    FOut.insert(FOut.end(), nal, nal + length);
    FCallback(FOut);
}

void RtpH264Depacketizer::Push(const uint8_t* packet, size_t length) {
    if (!packet) return;
    ByteReader r({packet, length});
    const auto first = r.U8();
    const auto second = r.U8();
    const auto sequence = r.U16();
    // Time stamp and SSRC are of no use here; a packet without them is no RTP packet.
    if (!first || !second || !sequence || !r.Skip(8)) return;
    if ((*first >> 6) != 2 || (*second & 0x7F) != FPayloadType) return;
    const size_t csrcs = *first & 0x0F;
    if (!r.Skip(4 * csrcs)) return;
    if (*first & 0x20) {
        // The padding counts itself in its last byte and lies behind the payload.
        const uint8_t padding = r.Back().value_or(0);
        if (padding == 0 || !r.DropBack(padding)) return;
    }
    if (*first & 0x10) {
        const auto profile = r.U16();
        const auto words = r.U16();
        if (!profile || !words || !r.Skip(4 * static_cast<size_t>(*words))) return;
    }
    if (r.Empty()) return;

    // A gap in the sequence loses whatever fragment was being put together.
    const bool inOrder = FHaveSequence && *sequence == static_cast<uint16_t>(FLastSequence + 1);
    if (!inOrder) DropFragment();
    FHaveSequence = true;
    FLastSequence = *sequence;

    const std::span<const uint8_t> payload = r.Rest();
    const uint8_t type = payload[0] & 0x1F;
    if (type >= 1 && type <= 23) {
        DropFragment();
        Deliver(payload.data(), payload.size());
    } else if (type == 24) { // STAP-A: 16-bit sizes, each followed by its unit
        DropFragment();
        ByteReader units(payload.subspan(1));
        while (const auto size = units.U16()) {
            const auto unit = units.Take(*size);
            if (*size == 0 || !unit) break;
            Deliver(unit->data(), unit->size());
        }
    } else if (type == 28) { // FU-A
        ByteReader fu(payload);
        const auto indicator = fu.U8();
        const auto header = fu.U8();
        if (!indicator || !header || fu.Empty()) return;
        const bool start = *header & 0x80;
        const bool last = *header & 0x40;
        if (start) {
            FFragment.assign(kStartCode, kStartCode + 4);
            FFragment.push_back(static_cast<uint8_t>((*indicator & 0xE0) | (*header & 0x1F)));
        } else if (FFragment.empty()) {
            return; // the start was lost: the rest of this unit is of no use
        }
        const std::span<const uint8_t> body = fu.Rest();
        if (body.size() > kMaxNalBytes + 4 - FFragment.size()) {
            DropFragment();
            return;
        }
        FFragment.insert(FFragment.end(), body.begin(), body.end());
        if (last) {
            FCallback(FFragment);
            DropFragment();
        }
    }
    // STAP-B, MTAP and FU-B belong to the interleaved mode, which senders here do not use.
}
