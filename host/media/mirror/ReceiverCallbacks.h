// The table through which the receiver's network services report to the receiver, and the
// header both services' connection records start with. The services copy the whole table
// into the head of their own objects; slot numbers are the table's positions.
#pragma once

#include <cstdint>

class VideoScreen;

// Kinds of connection record; the server reads the header of every record it is given.
enum { CONN_KIND_RAOP = 1, CONN_KIND_AIRPLAY = 2 };

// The first fields of a RaopConnection and an AirplayConnection. sessionMode is the RAOP
// service's (1 or 2); an AirPlay record never holds 2 there. A connection kept open after a
// parse error is one in session mode 2.
struct ConnRecordHeader {
    int32_t kind = 0;
    int32_t sessionMode = 0;
};

// Payload kinds of onMirrorFrame and onMirrorCodec (VideoChannel::PushData).
enum { MIRROR_KIND_AVCC = 0, MIRROR_KIND_CONFIG = 1, MIRROR_KIND_ANNEXB = 2, MIRROR_KIND_RTP = 3 };

// Payload bytes handed to onMirrorCodec and onMirrorFrame live in the calling server's packet
// buffer: valid during the call only, and the handler may change them in place (decryption).
struct ReceiverCallbacks {
    VideoScreen* receiver = nullptr;                                                                    // 0
    int (*onConnOpening)(ConnRecordHeader* conn, const uint8_t* remote, int remoteLength) = nullptr;    // 1
    void (*onMirrorKey)(ConnRecordHeader* conn, const uint8_t key[16], const uint8_t iv[16]) = nullptr; // 2
    void (*onMirrorFmtp)(ConnRecordHeader* conn, const char* fmtp) = nullptr;                           // 3
    void (*onAudioInit)(const char* sender, int bits, int channels, int rate, int tcp) = nullptr;       // 4
    void (*onAudioData)(const char* sender, const uint8_t* pcm, int length, double stamp,
                        int flag) = nullptr;                                                 // 5
    void (*onAudioStop)(const char* sender) = nullptr;                                       // 6
    void (*onAudioFlush)(const char* sender) = nullptr;                                      // 7
    void (*onAudioVolume)(const char* sender, int volume) = nullptr;                         // 8
    void (*onAudioMetadata)(const char* sender, const uint8_t* bytes, int length) = nullptr; // 9
    void (*onAudioCoverArt)(const char* sender, const uint8_t* bytes, int length) = nullptr; // 10
    void* remoteControlIds = nullptr;                                                        // 11
    void (*onAudioProgress)(const char* sender, uint32_t start, uint32_t current,
                            uint32_t end) = nullptr; // 12
    void (*onMirrorCodec)(ConnRecordHeader* conn, int a, int b, uint8_t* bytes, int length, int kind,
                          double stamp) = nullptr; // 13
    void (*onMirrorFrame)(ConnRecordHeader* conn, uint8_t* bytes, int length, int kind,
                          double stamp) = nullptr;        // 14
    void (*onConnLost)(ConnRecordHeader* conn) = nullptr; // 15
    void (*onVideoPlay)(ConnRecordHeader* conn, const char* location, float startFraction,
                        double startMs) = nullptr;                          // 16
    void (*onVideoResume)(ConnRecordHeader* conn) = nullptr;                // 17
    void (*onVideoPause)(ConnRecordHeader* conn) = nullptr;                 // 18
    void (*onVideoStop)(ConnRecordHeader* conn) = nullptr;                  // 19
    void (*onVideoScrub)(ConnRecordHeader* conn, int positionMs) = nullptr; // 20
    void* unused21 = nullptr;                                               // 21
    void* unused22 = nullptr;                                               // 22
    int (*getVideoDuration)(ConnRecordHeader* conn) = nullptr;              // 23
    int (*getVideoPosition)(ConnRecordHeader* conn) = nullptr;              // 24
    void* unused25 = nullptr;                                               // 25
    void* unused26 = nullptr;                                               // 26
};
static_assert(sizeof(ReceiverCallbacks) == 27 * sizeof(void*), "the callback table has 27 slots");
