// The receiver's entries in the services' callback table: which senders are served, one
// VideoChannel per mirroring sender, the stream decryption, and the audio of mirroring
// senders. Each acts only while the screen is serving; none lets an exception out onto a
// server thread.
#pragma once

#include "ReceiverCallbacks.h"

#include <QString>

#include <span>

struct VideoScreen;

class ReceiverHandlers {
public:
    explicit ReceiverHandlers(VideoScreen& screen);

    // The table the services are given; its entries call this object, which outlives them.
    ReceiverCallbacks Table();

    bool OnConnOpening(ConnRecordHeader* conn, std::span<const uint8_t> remote);
    void OnMirrorKey(ConnRecordHeader* conn, std::span<const uint8_t, 16> key,
                     std::span<const uint8_t, 16> iv);
    void OnMirrorFmtp(ConnRecordHeader* conn, const char* fmtp);
    void OnAudioInit(const char* sender, int bits, int channels, int rate, bool tcp);
    void OnAudioData(const char* sender, std::span<const uint8_t> pcm);
    void OnAudioStop(const char* sender);
    void OnAudioVolume(const char* sender, int volume);
    void OnMirrorCodec(ConnRecordHeader* conn, std::span<uint8_t> bytes, int kind);
    void OnMirrorFrame(ConnRecordHeader* conn, std::span<uint8_t> bytes, int kind);
    void OnConnLost(ConnRecordHeader* conn);

private:
    VideoScreen& FScreen;
};

// The sender key of a connection record (RAOP or AirPlay); empty for any other kind.
QString SenderKeyOf(const ConnRecordHeader* conn);

// Whether a sender not yet mirroring may start now: the display runs, the hold-off is over,
// fewer than six senders mirror, and the host allows the key (or asks nothing). Caller holds
// screen.FLock.
bool AdmitSender(VideoScreen& screen, const QString& key, uint32_t now);
