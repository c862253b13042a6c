// The session description of an RTSP ANNOUNCE: the sender's connection line and the audio
// attributes. The record keeps a private copy of the text and points into it.
#pragma once

#include <memory>
#include <optional>
#include <string>

struct SdpRecord {
    std::string text; // the body, NUL-terminated; the pointers below point into it
    const char* version = nullptr;
    const char* origin = nullptr;
    const char* connection = nullptr;
    const char* sessionName = nullptr;
    const char* time = nullptr;
    const char* media = nullptr;
    const char* rtpmap = nullptr;
    const char* fmtp = nullptr;
    const char* aesiv = nullptr;
    const char* minLatency = nullptr;
};

// The text need not be NUL-terminated; text after the last LF is not parsed.
std::unique_ptr<SdpRecord> SdpParse(const char* text, int length);

inline const char* SdpGetVersion(const SdpRecord* r) {
    return r->version;
}
inline const char* SdpGetOrigin(const SdpRecord* r) {
    return r->origin;
}
inline const char* SdpGetConnection(const SdpRecord* r) {
    return r->connection;
}
inline const char* SdpGetSessionName(const SdpRecord* r) {
    return r->sessionName;
}
inline const char* SdpGetTime(const SdpRecord* r) {
    return r->time;
}
inline const char* SdpGetMedia(const SdpRecord* r) {
    return r->media;
}
inline const char* SdpGetRtpmap(const SdpRecord* r) {
    return r->rtpmap;
}
inline const char* SdpGetFmtp(const SdpRecord* r) {
    return r->fmtp;
}
inline const char* SdpGetAesiv(const SdpRecord* r) {
    return r->aesiv;
}
inline const char* SdpGetMinLatency(const SdpRecord* r) {
    return r->minLatency;
}

// The address of a connection line ("IN IP4 192.0.2.1" or "IN IP6 ..."), as text; nothing for
// another network or address type, or a line without an address.
std::optional<std::string> SdpConnectionAddress(const char* connection);
