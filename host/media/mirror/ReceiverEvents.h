// What the receiver's network services report to the receiver (ReceiverEvents), and the base
// of both services' connection records (ConnRecord).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class HttpRequest;
class HttpResponse;

// Which service a connection record belongs to.
enum class ConnKind { Raop = 1, Airplay = 2 };

// What one mirrored-video payload holds (VideoChannel::PushData).
enum class PayloadKind { Avcc = 0, Config = 1, AnnexB = 2, Rtp = 3 };

// One connection of a service: the server that accepted it owns the record and destroys it
// when the connection ends; each service derives its own.
class ConnRecord {
public:
    explicit ConnRecord(ConnKind kind);
    virtual ~ConnRecord() = default;
    ConnRecord(const ConnRecord&) = delete;
    ConnRecord& operator=(const ConnRecord&) = delete;

    ConnKind Kind() const { return FKind; }
    // Numbers the connections in the order they were made, over every service: a later one has
    // a larger number.
    uint64_t Serial() const { return FSerial; }
    // One complete request of this connection, to its service; the response stays null when
    // there is nothing to send. A record of no service answers nothing.
    virtual void Serve(HttpRequest&, std::unique_ptr<HttpResponse>&) {}
    // Whether a request that does not parse leaves the connection open: a recording session
    // whose stream interleaves what the parser cannot read.
    virtual bool KeepsOpenAfterParseError() const { return false; }

    // The connection's two ends: 4 address bytes for IPv4, 16 for IPv6.
    std::vector<uint8_t> FLocalAddr;
    std::vector<uint8_t> FRemoteAddr;
    // The peer completed a session set-up here (a verified pairing, a stream set up, or mirrored
    // data of an admitted sender): its connection server never gives the slot to a newcomer.
    // Set by the services on the server's thread.
    bool FSessionSetUp = false;

private:
    const ConnKind FKind;
    const uint64_t FSerial;
};

// The receiver's side of the services: they call these on their server and stream threads.
// The three audio entries every owner handles; the others do nothing unless overridden. The
// owner outlives the services it is given to.
//
// Payload bytes handed to OnMirrorCodec and OnMirrorFrame live in the calling server's packet
// buffer: valid during the call only, and the handler may change them in place (decryption).
// Every other byte span is valid during the call only.
class ReceiverEvents {
public:
    virtual ~ReceiverEvents() = default;

    // False refuses the connection.
    virtual bool OnConnOpening(ConnRecord* conn, std::span<const uint8_t> remote);
    virtual void OnMirrorKey(ConnRecord* conn, std::span<const uint8_t, 16> key,
                             std::span<const uint8_t, 16> iv);
    virtual void OnMirrorFmtp(ConnRecord* conn, const char* fmtp);
    virtual void OnMirrorCodec(ConnRecord* conn, std::span<uint8_t> bytes, PayloadKind kind);
    virtual void OnMirrorFrame(ConnRecord* conn, std::span<uint8_t> bytes, PayloadKind kind);
    virtual void OnConnLost(ConnRecord* conn);

    virtual void OnAudioInit(const char* sender, int bits, int channels, int rate, bool tcp) = 0;
    virtual void OnAudioData(const char* sender, std::span<const uint8_t> pcm) = 0;
    virtual void OnAudioStop(const char* sender) = 0;
    virtual void OnAudioFlush(const char* sender);
    virtual void OnAudioVolume(const char* sender, int volume);
    virtual void OnAudioMetadata(const char* sender, std::span<const uint8_t> bytes);
    virtual void OnAudioCoverArt(const char* sender, std::span<const uint8_t> bytes);
    virtual void OnAudioProgress(const char* sender, uint32_t start, uint32_t current, uint32_t end);

    // Video playback, forwarded only to an owner that plays videos; the others' playback
    // requests are answered and do nothing else.
    virtual bool PlaysVideo() const;
    virtual void OnVideoPlay(ConnRecord* conn, const char* location, float startFraction, double startMs);
    virtual void OnVideoResume(ConnRecord* conn);
    virtual void OnVideoPause(ConnRecord* conn);
    virtual void OnVideoStop(ConnRecord* conn);
    virtual void OnVideoScrub(ConnRecord* conn, int positionMs);
    // Milliseconds.
    virtual int VideoDuration(ConnRecord* conn);
    virtual int VideoPosition(ConnRecord* conn);
};
