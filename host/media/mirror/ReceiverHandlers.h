// The receiver's entries in the callback table: which senders are served, one VideoChannel per
// mirroring sender, the stream decryption, and the audio of mirroring senders. Each finds the
// receiver through VideoScreen::Instance and does nothing without one; none lets an exception
// out onto a server thread.
#pragma once

#include "ReceiverCallbacks.h"

#include <QString>

class VideoScreen;

int onConnOpening(ConnRecordHeader* conn, const uint8_t* remote, int remoteLength);
void onMirrorKey(ConnRecordHeader* conn, const uint8_t key[16], const uint8_t iv[16]);
void onMirrorFmtp(ConnRecordHeader* conn, const char* fmtp);
void onAudioInit(const char* sender, int bits, int channels, int rate, int tcp);
void onAudioData(const char* sender, const uint8_t* pcm, int length, double stamp, int flag);
void onAudioStop(const char* sender);
void onAudioFlush(const char* sender);
void onAudioVolume(const char* sender, int volume);
void onAudioMetadata(const char* sender, const uint8_t* bytes, int length);
void onAudioCoverArt(const char* sender, const uint8_t* bytes, int length);
void onMirrorCodec(ConnRecordHeader* conn, int a, int b, uint8_t* bytes, int length, int kind, double stamp);
void onMirrorFrame(ConnRecordHeader* conn, uint8_t* bytes, int length, int kind, double stamp);
void onConnLost(ConnRecordHeader* conn);

// The sender key of a connection record (RAOP or AirPlay); empty for any other kind.
QString SenderKeyOf(const ConnRecordHeader* conn);

// Whether a sender not yet mirroring may start now: the display runs, the hold-off is over,
// fewer than six senders mirror, and the host allows the key (or asks nothing). Caller holds
// receiver->lock.
bool AdmitSender(VideoScreen* receiver, const QString& key, uint32_t now);
