// The table through which the receiver's network services report to the receiver, and the
// base of both services' connection records. The services copy the table; an empty entry is
// simply not called.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// Kinds of connection record.
enum { CONN_KIND_RAOP = 1, CONN_KIND_AIRPLAY = 2 };

// What every connection record of a service holds first. FSessionMode is the RAOP service's (1
// or 2); an AirPlay record never holds 2 there. A connection kept open after a parse error is
// one in session mode 2. The server owns each record and destroys it when the connection ends.
struct ConnRecordHeader {
    int32_t FKind = 0;
    int32_t FSessionMode = 0;
    // The connection's two ends: 4 address bytes for IPv4, 16 for IPv6.
    std::vector<uint8_t> FLocalAddr;
    std::vector<uint8_t> FRemoteAddr;
    // The peer completed a session set-up here (a verified pairing, a stream set up, or mirrored
    // data of an admitted sender): its connection server never gives the slot to a newcomer.
    // Set by the services on the server's thread.
    bool FSessionSetUp = false;
    virtual ~ConnRecordHeader() = default;
};

// Payload kinds of onMirrorFrame and onMirrorCodec (VideoChannel::PushData).
enum { MIRROR_KIND_AVCC = 0, MIRROR_KIND_CONFIG = 1, MIRROR_KIND_ANNEXB = 2, MIRROR_KIND_RTP = 3 };

// Payload bytes handed to onMirrorCodec and onMirrorFrame live in the calling server's packet
// buffer: valid during the call only, and the handler may change them in place (decryption).
// Every other byte span is valid during the call only.
struct ReceiverCallbacks {
    // False refuses the connection.
    std::function<bool(ConnRecordHeader* conn, std::span<const uint8_t> remote)> onConnOpening;
    std::function<void(ConnRecordHeader* conn, std::span<const uint8_t, 16> key,
                       std::span<const uint8_t, 16> iv)>
        onMirrorKey;
    std::function<void(ConnRecordHeader* conn, const char* fmtp)> onMirrorFmtp;
    std::function<void(const char* sender, int bits, int channels, int rate, bool tcp)> onAudioInit;
    std::function<void(const char* sender, std::span<const uint8_t> pcm)> onAudioData;
    std::function<void(const char* sender)> onAudioStop;
    std::function<void(const char* sender)> onAudioFlush;
    std::function<void(const char* sender, int volume)> onAudioVolume;
    std::function<void(const char* sender, std::span<const uint8_t> bytes)> onAudioMetadata;
    std::function<void(const char* sender, std::span<const uint8_t> bytes)> onAudioCoverArt;
    std::function<void(const char* sender, uint32_t start, uint32_t current, uint32_t end)> onAudioProgress;
    std::function<void(ConnRecordHeader* conn, std::span<uint8_t> bytes, int kind)> onMirrorCodec;
    std::function<void(ConnRecordHeader* conn, std::span<uint8_t> bytes, int kind)> onMirrorFrame;
    std::function<void(ConnRecordHeader* conn)> onConnLost;
    std::function<void(ConnRecordHeader* conn, const char* location, float startFraction, double startMs)>
        onVideoPlay;
    std::function<void(ConnRecordHeader* conn)> onVideoResume;
    std::function<void(ConnRecordHeader* conn)> onVideoPause;
    std::function<void(ConnRecordHeader* conn)> onVideoStop;
    std::function<void(ConnRecordHeader* conn, int positionMs)> onVideoScrub;
    std::function<int(ConnRecordHeader* conn)> getVideoDuration;
    std::function<int(ConnRecordHeader* conn)> getVideoPosition;

    // The services and audio streams need these three to play a sender's audio.
    bool HasAudio() const { return onAudioInit && onAudioData && onAudioStop; }
};
