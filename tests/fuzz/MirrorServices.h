// The receiver's two services with callbacks that do nothing, and requests built around a body,
// for the fuzz targets that drive the services' handlers directly.
#pragma once

#include "AirplayService.h"
#include "RaopService.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

// An owner that takes every event and plays videos (so the playback requests reach it).
struct NoEvents : ReceiverEvents {
    void OnAudioInit(const char*, int, int, int, bool) override {}
    void OnAudioData(const char*, std::span<const uint8_t>) override {}
    void OnAudioStop(const char*) override {}
    bool PlaysVideo() const override { return true; }
};

struct MirrorServices {
    NoEvents events;
    std::unique_ptr<RaopService> raop;
    std::unique_ptr<AirplayService> airplay;

    MirrorServices() {
        const auto senders = std::make_shared<SetUpSenders>();
        raop = RaopService::Create(10, events, nullptr, nullptr, senders);
        airplay = AirplayService::Create(10, events, nullptr, nullptr, senders);
    }

    // A connection from 127.0.0.1, as the servers open one.
    std::unique_ptr<RaopConnection> OpenRaop() { return raop->OpenConnection(kLoopback, kLoopback); }
    std::unique_ptr<AirplayConnection> OpenAirplay() { return airplay->OpenConnection(kLoopback, kLoopback); }

    static constexpr uint8_t kLoopback[4] = {127, 0, 0, 1};
};

// The request line and headers (each ending in CRLF), then Content-Length and the body; null
// when the parser does not take it whole.
inline std::unique_ptr<HttpRequest> MirrorRequest(const std::string& head, const std::string& body) {
    const std::string text = head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    auto request = HttpRequestCreate();
    HttpRequestFeed(request.get(), text.data(), text.size());
    if (!HttpRequestIsComplete(request.get())) return nullptr;
    return request;
}

// The next piece of a fuzz input: a selector byte, a two-byte length (cut to what is left) and
// that many bytes. False when no selector is left.
inline bool NextPiece(const uint8_t*& data, size_t& size, uint8_t& selector, std::string& body) {
    if (size < 1) return false;
    selector = data[0];
    size_t length = size >= 3 ? static_cast<size_t>(data[1] << 8 | data[2]) : 0;
    const size_t header = size >= 3 ? 3 : size;
    length = std::min(length, size - header);
    body.assign(reinterpret_cast<const char*>(data + header), length);
    data += header + length;
    size -= header + length;
    return true;
}
