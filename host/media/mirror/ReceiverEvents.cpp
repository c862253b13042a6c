/*
 * Numbers the connection records as they are made and supplies the default behaviour for the
 * receiver events an owner does not override.
 */
#include "ReceiverEvents.h"

#include <atomic>

namespace {
// Counting starts at 1 because ReceiverHandlers::OnMirrorKey stores 0 as the session when it has
// no connection. It is atomic since records may be made on the threads of different servers.
std::atomic<uint64_t> NextConnSerial{1};
} // namespace

// fetch_add returns the value before the increment, so the first record gets 1 and the next 2. Two
// records made at the same moment still get different numbers, which OnConnLost relies on to tell
// an older session from a newer one.
ConnRecord::ConnRecord(ConnKind kind) : FKind(kind), FSerial(NextConnSerial.fetch_add(1)) {}

// The entries an owner need not handle: it admits everyone and ignores the rest.
bool ReceiverEvents::OnConnOpening(ConnRecord*, std::span<const uint8_t>) {
    return true;
}
void ReceiverEvents::OnMirrorKey(ConnRecord*, std::span<const uint8_t, 16>, std::span<const uint8_t, 16>) {}
void ReceiverEvents::OnMirrorFmtp(ConnRecord*, const char*) {}
void ReceiverEvents::OnMirrorCodec(ConnRecord*, std::span<uint8_t>, PayloadKind) {}
void ReceiverEvents::OnMirrorFrame(ConnRecord*, std::span<uint8_t>, PayloadKind) {}
void ReceiverEvents::OnConnLost(ConnRecord*) {}
void ReceiverEvents::OnAudioFlush(const char*) {}
void ReceiverEvents::OnAudioVolume(const char*, int) {}
void ReceiverEvents::OnAudioMetadata(const char*, std::span<const uint8_t>) {}
void ReceiverEvents::OnAudioCoverArt(const char*, std::span<const uint8_t>) {}
void ReceiverEvents::OnAudioProgress(const char*, uint32_t, uint32_t, uint32_t) {}
bool ReceiverEvents::PlaysVideo() const {
    return false;
}
void ReceiverEvents::OnVideoPlay(ConnRecord*, const char*, float, double) {}
void ReceiverEvents::OnVideoResume(ConnRecord*) {}
void ReceiverEvents::OnVideoPause(ConnRecord*) {}
void ReceiverEvents::OnVideoStop(ConnRecord*) {}
void ReceiverEvents::OnVideoScrub(ConnRecord*, int) {}
int ReceiverEvents::VideoDuration(ConnRecord*) {
    return 0;
}
int ReceiverEvents::VideoPosition(ConnRecord*) {
    return 0;
}
