#include "RtpH264Depacketizer.h"

#include <cstring>

namespace {
constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
}

void RtpH264Depacketizer::Deliver(const uint8_t* nal, size_t length) {
    if (length == 0) return;
    FOut.assign(kStartCode, kStartCode + 4);
    FOut.insert(FOut.end(), nal, nal + length);
    FCallback(FContext, FOut.data(), FOut.size());
}

void RtpH264Depacketizer::Push(const uint8_t* packet, size_t length) {
    if (length < 12 || (packet[0] >> 6) != 2) return;
    if ((packet[1] & 0x7F) != FPayloadType) return;
    const bool padded = packet[0] & 0x20;
    const bool extended = packet[0] & 0x10;
    const size_t csrcs = packet[0] & 0x0F;
    const uint16_t sequence = static_cast<uint16_t>(packet[2] << 8 | packet[3]);
    size_t at = 12 + 4 * csrcs;
    size_t end = length;
    if (padded) {
        const size_t padding = packet[length - 1];
        if (padding == 0 || padding > end - at) return;
        end -= padding;
    }
    if (extended) {
        if (at + 4 > end) return;
        at += 4 + 4 * static_cast<size_t>(packet[at + 2] << 8 | packet[at + 3]);
    }
    if (at >= end) return;

    // A gap in the sequence loses whatever fragment was being put together.
    const bool inOrder = FHaveSequence && sequence == static_cast<uint16_t>(FLastSequence + 1);
    if (!inOrder) DropFragment();
    FHaveSequence = true;
    FLastSequence = sequence;

    const uint8_t* payload = packet + at;
    const size_t size = end - at;
    const uint8_t type = payload[0] & 0x1F;
    if (type >= 1 && type <= 23) {
        DropFragment();
        Deliver(payload, size);
    } else if (type == 24) { // STAP-A: 16-bit sizes, each followed by its unit
        DropFragment();
        size_t p = 1;
        while (p + 2 <= size) {
            const size_t unit = static_cast<size_t>(payload[p] << 8 | payload[p + 1]);
            p += 2;
            if (unit == 0 || unit > size - p) break;
            Deliver(payload + p, unit);
            p += unit;
        }
    } else if (type == 28) { // FU-A
        if (size < 3) return;
        const bool start = payload[1] & 0x80;
        const bool last = payload[1] & 0x40;
        if (start) {
            FFragment.assign(kStartCode, kStartCode + 4);
            FFragment.push_back(static_cast<uint8_t>((payload[0] & 0xE0) | (payload[1] & 0x1F)));
        } else if (FFragment.empty()) {
            return; // the start was lost: the rest of this unit is of no use
        }
        if (FFragment.size() + size - 2 > kMaxNalBytes + 4) {
            DropFragment();
            return;
        }
        FFragment.insert(FFragment.end(), payload + 2, payload + size);
        if (last) {
            FCallback(FContext, FFragment.data(), FFragment.size());
            DropFragment();
        }
    }
    // STAP-B, MTAP and FU-B belong to the interleaved mode, which senders here do not use.
}
