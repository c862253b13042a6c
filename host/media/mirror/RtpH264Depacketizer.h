// The H.264 RTP payload format (RFC 6184) after the RTP header (RFC 3550): single NAL unit
// packets, STAP-A aggregates and FU-A fragments, one complete NAL unit handed on at a time in
// Annex B form. A NAL unit that loses a fragment (a gap in sequence numbers, a missing start
// or end) is dropped rather than handed on broken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

class RtpH264Depacketizer {
public:
    // Called once per complete NAL unit with 00 00 00 01 and the unit; the bytes are valid
    // during the call only.
    using NalCallback = std::function<void(std::span<const uint8_t> annexB)>;

    // Fragments beyond this are dropped: no sender's NAL unit comes near it.
    static constexpr size_t kMaxNalBytes = 4 * 1024 * 1024;

    RtpH264Depacketizer(int payloadType, NalCallback callback)
        : FPayloadType(payloadType), FCallback(std::move(callback)) {}

    // One RTP packet. Packets of another payload type, or too short to parse, are ignored.
    void Push(const uint8_t* packet, size_t length);

private:
    void Deliver(const uint8_t* nal, size_t length);
    void DropFragment() { FFragment.clear(); }

    const int FPayloadType;
    const NalCallback FCallback;
    std::vector<uint8_t> FFragment; // start code and the NAL unit being reassembled; empty if none
    uint16_t FLastSequence = 0;
    bool FHaveSequence = false;
    std::vector<uint8_t> FOut;
};
