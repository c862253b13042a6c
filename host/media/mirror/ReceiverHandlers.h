// The receiver's side of the services' events: which senders are served, one
// VideoChannel per mirroring sender, the stream decryption, and the audio of mirroring
// senders. Each acts only while the screen is serving; none lets an exception out onto a
// server thread.
#pragma once

#include "ReceiverEvents.h"

#include <QString>

#include <span>

struct VideoScreen;

class ReceiverHandlers : public ReceiverEvents {
public:
    // The services are given this object; it outlives them.
    explicit ReceiverHandlers(VideoScreen& screen);

    bool OnConnOpening(ConnRecord* conn, std::span<const uint8_t> remote) override;
    void OnMirrorKey(ConnRecord* conn, std::span<const uint8_t, 16> key,
                     std::span<const uint8_t, 16> iv) override;
    void OnMirrorFmtp(ConnRecord* conn, const char* fmtp) override;
    void OnAudioInit(const char* sender, int bits, int channels, int rate, bool tcp) override;
    void OnAudioData(const char* sender, std::span<const uint8_t> pcm) override;
    void OnAudioStop(const char* sender) override;
    void OnAudioVolume(const char* sender, int volume) override;
    void OnMirrorCodec(ConnRecord* conn, std::span<uint8_t> bytes, PayloadKind kind) override;
    void OnMirrorFrame(ConnRecord* conn, std::span<uint8_t> bytes, PayloadKind kind) override;
    void OnConnLost(ConnRecord* conn) override;

private:
    VideoScreen& FScreen;
};

// The sender key of a connection record: its peer's address text (empty for an address of
// neither 4 nor 16 bytes).
QString SenderKeyOf(const ConnRecord* conn);

// Whether a sender not yet mirroring may start now: the display runs, the hold-off is over,
// fewer than six senders mirror, and the host allows the key (or asks nothing). Caller holds
// screen.FLock.
bool AdmitSender(VideoScreen& screen, const QString& key, uint32_t now);
