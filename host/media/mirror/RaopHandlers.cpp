// The RTSP handlers of the RAOP session service: stream description, set-up in both forms,
// record, flush, parameters and teardown.
#include "ByteReader.h"
#include "PlistDoc.h"
#include "RaopService.h"
#include "RecvSupport.h"
#include "SdpParser.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

constexpr char kBinaryPlist[] = "application/x-apple-binary-plist";
constexpr char kJackStatus[] = "connected; type=analog";
constexpr char kNotInitialized[] = "RAOP not initialized at SETUP, playing will fail!";

RecvLogger* Logger(const RaopConnection* conn) {
    return conn->service->logger.get();
}

bool StartsWith(const char* text, const char* prefix) {
    return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The port number after `name` at the start of one part of a Transport header; a number
// that does not fit a port is none.
std::optional<uint16_t> PortField(std::string_view part, std::string_view name) {
    if (!part.starts_with(name)) return std::nullopt;
    part.remove_prefix(name.size());
    unsigned value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || value > 65535) return std::nullopt;
    return static_cast<uint16_t>(value);
}

void EventServerSetUp(RaopConnection* conn, const std::string& remote, HttpResponse* response) {
    conn->events.reset();
    conn->events = EventServerCreate(Logger(conn), remote.c_str());
    if (!conn->events) {
        RecvLog(Logger(conn), RECV_LOG_ERR, "Error initializing the audio decoder");
        HttpResponseSetDisconnect(response, 1);
        RecvLog(Logger(conn), RECV_LOG_ERR, "%s", kNotInitialized);
        HttpResponseSetDisconnect(response, 1);
        return;
    }
    EventServerStart(conn->events.get(), &conn->eventPort);
}

void AudioSetUp(RaopConnection* conn, plist_t stream, HttpResponse* response) {
    const uint16_t remoteControl =
        static_cast<uint16_t>(PlistUint(PlistDictItem(stream, "controlPort")).value_or(0));
    const uint64_t format = PlistUint(PlistDictItem(stream, "audioFormat")).value_or(0);
    const std::string remote = RaopRemoteText(conn);
    const char* rtpmap = "";
    const char* fmtp = "";
    switch (format) {
    case 262144:
        rtpmap = "96 AppleLossless";
        fmtp = "96 352 0 16 40 10 14 2 255 0 0 44100";
        break;
    case 4194304:
        rtpmap = "96 mpeg4-generic/44100/2";
        fmtp = "96 mode=AAC-main; constantDuration=1024";
        break;
    case 16777216:
        rtpmap = "96 mpeg4-generic/44100/2";
        fmtp = "96 mode=AAC-eld; constantDuration=480";
        break;
    default:
        RecvLog(Logger(conn), RECV_LOG_DEBUG, "unsupport audio format");
    }
    conn->audio.reset();
    conn->audio = RaopRtpCreate(Logger(conn), conn->service->callbacks, remote.c_str(), rtpmap, fmtp,
                                conn->audioKey, conn->audioIv);
    if (conn->audio) {
        RaopRtpStart(conn->audio.get(), 1, remoteControl, 0, &conn->controlPort, &conn->timingPort,
                     &conn->dataPort);
    } else {
        RecvLog(Logger(conn), RECV_LOG_ERR, "%s", kNotInitialized);
        HttpResponseSetDisconnect(response, 1);
    }
    if (conn->eventPort == 0) EventServerSetUp(conn, remote, response);
    RecvLog(Logger(conn), RECV_LOG_DEBUG, "Found audio stream\n");
}

void SetupTransport(RaopConnection* conn, const HttpRequest* request, HttpResponse* response) {
    const char* transport = request->Header("Transport");
    if (!transport) {
        // Nothing says how the stream would travel: a failed set-up.
        RecvLog(Logger(conn), RECV_LOG_ERR, "SETUP without Transport");
        RecvLog(Logger(conn), RECV_LOG_ERR, "%s", kNotInitialized);
        HttpResponseSetDisconnect(response, 1);
        return;
    }
    RecvLog(Logger(conn), RECV_LOG_INFO, "Transport: %s", transport);
    const bool udp = std::strncmp(transport, "RTP/AVP/TCP", 11) != 0;
    uint16_t remoteControl = 0, remoteTiming = 0;
    if (udp) {
        ByteReader fields(AsBytes(transport));
        while (const auto part = fields.TakeField(';')) {
            if (const auto value = PortField(AsText(*part), "control_port=")) {
                remoteControl = *value;
                RecvLog(Logger(conn), RECV_LOG_DEBUG, "Found remote control port: %hu", *value);
            } else if (const auto value = PortField(AsText(*part), "timing_port=")) {
                remoteTiming = *value;
                RecvLog(Logger(conn), RECV_LOG_DEBUG, "Found remote timing port: %hu", *value);
            }
        }
    }
    uint16_t control = 0, timing = 0, data = 0;
    if (conn->audio) {
        RaopRtpStart(conn->audio.get(), udp, remoteControl, remoteTiming, &control, &timing, &data);
    } else {
        RecvLog(Logger(conn), RECV_LOG_ERR, "%s", kNotInitialized);
        HttpResponseSetDisconnect(response, 1);
    }
    char answer[4096];
    if (udp)
        std::snprintf(
            answer, sizeof answer,
            "RTP/AVP/UDP;unicast;mode=record;timing_port=%hu;events;control_port=%hu;server_port=%hu", timing,
            control, data);
    else
        std::snprintf(answer, sizeof answer, "RTP/AVP/TCP;unicast;interleaved=0-1;mode=record;server_port=%u",
                      data);
    RecvLog(Logger(conn), RECV_LOG_INFO, "Responding with %s", answer);
    HttpResponseAddHeader(response, "Transport", answer);
    HttpResponseAddHeader(response, "Session", "1");
    HttpResponseAddHeader(response, "Audio-Jack-Status", "Connected");
}

void SetupPlist(RaopConnection* conn, const HttpRequest* request, HttpResponse* response, std::string* body,
                double senderVersion) {
    const PlistNode root = PlistParseBin(request->Body().data(), request->Body().size());
    if (PlistType(root.Get()) != PLIST_NODE_DICT || Plist().plist_dict_get_size(root.Get()) == 0) return;
    bool keyMaterial = false;
    if (const auto eiv = PlistData(PlistDictItem(root.Get(), "eiv")); eiv && !eiv->empty()) {
        // Only a whole AES block is an IV; anything else leaves the session's IV as it was.
        if (eiv->size() == 16) {
            std::memcpy(conn->sessionIv, eiv->data(), 16);
            keyMaterial = true;
            RecvLog(Logger(conn), RECV_LOG_DEBUG, "aesivlen: %d", 16);
        } else {
            RecvLog(Logger(conn), RECV_LOG_WARNING, "eiv of %zu bytes ignored", eiv->size());
        }
    }
    uint64_t type = 0;
    plist_t streams = PlistDictItem(root.Get(), "streams");
    const uint32_t count = PlistArraySize(streams);
    for (uint32_t i = 0; i < count; ++i) {
        plist_t stream = PlistArrayItem(streams, i);
        if (const auto t = PlistUint(PlistDictItem(stream, "type"))) type = *t;
        const auto connectionId = PlistUint(PlistDictItem(stream, "streamConnectionID"));
        if (type == 110 && connectionId) {
            char keyLabel[64], ivLabel[64];
            std::snprintf(keyLabel, sizeof keyLabel, "%s%llu", "AirPlayStreamKey",
                          static_cast<unsigned long long>(*connectionId));
            std::snprintf(ivLabel, sizeof ivLabel, "%s%llu", "AirPlayStreamIV",
                          static_cast<unsigned long long>(*connectionId));
            uint8_t key[64], iv[64];
            StreamKeyDerive(keyLabel, ivLabel, conn->sessionKey, key, iv);
            if (conn->service->callbacks.onMirrorKey)
                conn->service->callbacks.onMirrorKey(conn, std::span<const uint8_t, 16>(key, 16),
                                                     std::span<const uint8_t, 16>(iv, 16));
        }
        if (type == 96) {
            std::memcpy(conn->audioKey, conn->sessionKey, 16);
            std::memcpy(conn->audioIv, conn->sessionIv, 16);
            AudioSetUp(conn, stream, response);
        }
        if (type == 110 && conn->eventPort == 0) {
            const std::string remote = RaopRemoteText(conn);
            if (remote.empty())
                RecvLog(Logger(conn), RECV_LOG_DEBUG, "USE IPV6\n");
            else
                RecvLog(Logger(conn), RECV_LOG_DEBUG, "USE IPV4 %s\n", remote.c_str());
            EventServerSetUp(conn, remote, response);
        }
    }
    HttpResponseAddHeader(response, "Content-Type", kBinaryPlist);
    if (type != 96 && type != 110) {
        HttpResponseAddHeader(response, "Content-Length", "0");
        return;
    }
    const int mirrorPort = conn->service->mirrorDataPort.load();
    PlistXmlWriter w;
    w.BeginDict();
    if (type == 110 && keyMaterial) {
        w.Key("eventPort");
        w.Integer(conn->eventPort);
        w.Key("streams");
        w.BeginArray();
        w.BeginDict();
        w.Key("dataPort");
        w.Integer(mirrorPort);
        w.Key("type");
        w.Integer(110);
        w.EndDict();
        w.EndArray();
        w.Key("timingPort");
        w.Integer(0);
    } else if (type == 110) {
        w.Key("streams");
        w.BeginArray();
        w.BeginDict();
        w.Key("type");
        w.Integer(110);
        w.Key("dataPort");
        w.Integer(mirrorPort);
        w.EndDict();
        w.EndArray();
    } else {
        w.Key("streams");
        w.BeginArray();
        w.BeginDict();
        w.Key("dataPort");
        w.Integer(conn->dataPort);
        w.Key("controlPort");
        w.Integer(conn->controlPort);
        w.Key("type");
        w.Integer(96);
        w.EndDict();
        w.EndArray();
        if (senderVersion < 230) {
            w.Key("eventPort");
            w.Integer(conn->eventPort);
        }
        w.Key("timingPort");
        w.Integer(conn->timingPort);
    }
    w.EndDict();
    *body = PlistXmlToBin(w.Finish());
}

} // namespace

void RaopOnOptions(RaopConnection*, const HttpRequest*, HttpResponse* response, std::string*) {
    HttpResponseAddHeader(
        response, "Public",
        "ANNOUNCE, SETUP, PLAY, DESCRIBE, REDIRECT, RECORD, PAUSE, FLUSH, TEARDOWN, OPTIONS, "
        "GET_PARAMETER, SET_PARAMETER, POST, GET");
}

void RaopOnAnnounce(RaopConnection* conn, const HttpRequest* request, HttpResponse* response, std::string*) {
    const std::string& text = request->Body();
    if (text.empty()) return;
    const auto sdp = SdpParse(text.data(), static_cast<int>(text.size()));
    const char* remote = sdp ? SdpGetConnection(sdp.get()) : nullptr;
    const char* rtpmap = sdp ? SdpGetRtpmap(sdp.get()) : nullptr;
    const char* fmtp = sdp ? SdpGetFmtp(sdp.get()) : nullptr;
    const char* aesiv = sdp ? SdpGetAesiv(sdp.get()) : nullptr;
    RecvLogger* logger = Logger(conn);
    RecvLog(logger, RECV_LOG_DEBUG, "connection: %s", remote ? remote : "(null)");
    RecvLog(logger, RECV_LOG_DEBUG, "rtpmap: %s", rtpmap ? rtpmap : "(null)");
    RecvLog(logger, RECV_LOG_DEBUG, "fmtp: %s", fmtp ? fmtp : "(null)");
    RecvLog(logger, RECV_LOG_DEBUG, "aesiv: %s", aesiv ? aesiv : "(null)");
    conn->audio.reset();
    // Without a connection line or a 16-byte IV there is no stream to receive.
    const auto iv = aesiv ? Base64Decode(aesiv) : std::nullopt;
    if (remote && iv && iv->size() == 16)
        conn->audio = RaopRtpCreate(logger, conn->service->callbacks, remote, rtpmap, fmtp, conn->sessionKey,
                                    iv->data());
    if (!conn->audio) {
        RecvLog(logger, RECV_LOG_ERR, "Error initializing the audio decoder");
        HttpResponseSetDisconnect(response, 1);
    }
    if (conn->service->callbacks.onMirrorFmtp) conn->service->callbacks.onMirrorFmtp(conn, fmtp);
}

void RaopOnSetup(RaopConnection* conn, const HttpRequest* request, HttpResponse* response,
                 std::string* body) {
    const char* contentType = request->Header("Content-Type");
    const char* userAgent = request->Header("User-Agent");
    double version = 0;
    if (StartsWith(userAgent, "AirPlay/") && std::sscanf(userAgent, "AirPlay/%lf", &version) != 1)
        version = 0;
    if (contentType && std::strcmp(contentType, kBinaryPlist) == 0)
        SetupPlist(conn, request, response, body, version);
    else
        SetupTransport(conn, request, response);
}

void RaopOnRecord(RaopConnection* conn, const HttpRequest* request, HttpResponse* response, std::string*) {
    const std::string& url = request->Url();
    conn->sessionMode = url.size() >= 5 && url.compare(url.size() - 5, 5, ".sdp/") == 0 ? 2 : 1;
    HttpResponseAddHeader(response, "Audio-Jack-Status", kJackStatus);
    HttpResponseAddHeader(response, "Audio-Latency", "4410");
}

void RaopOnFlush(RaopConnection* conn, const HttpRequest* request, HttpResponse*, std::string*) {
    const char* info = request->Header("RTP-Info");
    if (info) RecvLog(Logger(conn), RECV_LOG_INFO, "Flush with RTP-Info: %s", info);
    int next = -1;
    if (StartsWith(info, "seq=")) {
        char* end = nullptr;
        const long value = std::strtol(info + 4, &end, 10);
        if (end != info + 4 && value >= 0 && value <= 65535) next = static_cast<int>(value);
    }
    if (conn->audio)
        RaopRtpFlush(conn->audio.get(), next);
    else
        RecvLog(Logger(conn), RECV_LOG_WARNING, "RAOP not initialized at FLUSH");
}

void RaopOnGetParameter(RaopConnection*, const HttpRequest*, HttpResponse* response, std::string* body) {
    HttpResponseAddHeader(response, "Audio-Jack-Status", kJackStatus);
    *body = "Volume: 1.000000\r\n";
}

void RaopOnSetParameter(RaopConnection* conn, const HttpRequest* request, HttpResponse* response,
                        std::string*) {
    const char* type = request->Header("Content-Type");
    const std::string& data = request->Body();
    const int length = static_cast<int>(data.size());
    RecvLogger* logger = Logger(conn);
    if (type && std::strcmp(type, "text/parameters") == 0) {
        const std::string text = data; // NUL-terminated copy
        if (!text.empty() && conn->audio) {
            if (text.compare(0, 8, "volume: ") == 0) {
                float dB = 0;
                if (std::sscanf(text.c_str() + 8, "%f", &dB) != 1) dB = 0;
                RaopRtpSetVolume(conn->audio.get(), dB);
            } else if (text.compare(0, 10, "progress: ") == 0) {
                unsigned start = 0, current = 0, end = 0;
                // A progress line without its three numbers says nothing.
                if (std::sscanf(text.c_str() + 10, "%u/%u/%u", &start, &current, &end) == 3)
                    RaopRtpSetProgress(conn->audio.get(), start, current, end);
            }
        } else if (!conn->audio) {
            RecvLog(logger, RECV_LOG_WARNING, "RAOP not initialized at SET_PARAMETER");
        }
    } else if (type && (std::strcmp(type, "image/jpeg") == 0 || std::strcmp(type, "image/png") == 0)) {
        RecvLog(logger, RECV_LOG_INFO, "Got image data of %d bytes", length);
        if (conn->audio)
            RaopRtpSetCoverArt(conn->audio.get(), data.data(), length);
        else
            RecvLog(logger, RECV_LOG_WARNING, "RAOP not initialized at SET_PARAMETER coverart");
    } else if (type && std::strcmp(type, "application/x-dmap-tagged") == 0) {
        RecvLog(logger, RECV_LOG_INFO, "Got metadata of %d bytes", length);
        if (conn->audio)
            RaopRtpSetMetadata(conn->audio.get(), data.data(), length);
        else
            RecvLog(logger, RECV_LOG_WARNING, "RAOP not initialized at SET_PARAMETER metadata");
    }
    HttpResponseAddHeader(response, "Audio-Jack-Status", kJackStatus);
}

void RaopOnTeardown(RaopConnection* conn, const HttpRequest* request, HttpResponse* response, std::string*) {
    const char* type = request->Header("Content-Type");
    if (type && std::strcmp(type, kBinaryPlist) == 0) {
        const PlistNode root = PlistParseBin(request->Body().data(), request->Body().size());
        plist_t streams = PlistDictItem(root.Get(), "streams");
        const uint32_t count = PlistArraySize(streams);
        for (uint32_t i = 0; i < count; ++i) {
            const auto t = PlistUint(PlistDictItem(PlistArrayItem(streams, i), "type"));
            if (!t) continue;
            if (*t == 96 && conn->audio) {
                RaopRtpStop(conn->audio.get());
                conn->audio.reset();
            } else if (*t == 110 && conn->service->callbacks.onConnLost) {
                conn->service->callbacks.onConnLost(conn);
            }
            break;
        }
    }
    HttpResponseSetDisconnect(response, 1);
}

void RaopOnFeedback(RaopConnection*, const HttpRequest*, HttpResponse* response, std::string*) {
    HttpResponseAddHeader(response, "Content-Type", "application/octet-stream");
}
