// The RTSP handlers of the RAOP session service: stream description, set-up in both forms,
// record, flush, parameters and teardown.
#include "RaopService.h"

#include "ByteReader.h"
#include "PlistDoc.h"
#include "RecvSupport.h"
#include "SdpParser.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

// Compared with the whole Content-Type of a request, and sent as the Content-Type of the plist
// set-up's reply.
constexpr char kBinaryPlist[] = "application/x-apple-binary-plist";
constexpr char kJackStatus[] = "connected; type=analog";
constexpr char kNotInitialized[] = "RAOP not initialized at SETUP, playing will fail!";

// Null text has no prefix, so a missing header's value can be passed straight in.
bool StartsWith(const char* text, const char* prefix) {
    return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The port number after `name` at the start of one part of a Transport header; a number
// that does not fit a port is none.
std::optional<uint16_t> PortField(std::string_view part, std::string_view name) {
    if (!part.starts_with(name)) return std::nullopt;
    part.remove_prefix(name.size());
    unsigned value = 0;
    // from_chars takes an end pointer, which suits a view that is not NUL-terminated. It stops at
    // the first character that is no digit: control_port=6001 gives 6001, while 70000 is over the
    // limit and a sign or an empty value is an error.
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || value > 65535) return std::nullopt;
    return static_cast<uint16_t>(value);
}

} // namespace

// Makes the connection's event server anew and stores its port in FEventPort. Callers take a port
// of 0 to mean there is no server yet, so after a failure a later stream tries again.
void RaopService::EventServerSetUp(RaopConnection& conn, const std::string& remote, HttpResponse& response) {
    // The old server is destroyed before its successor is created, so the two do not exist side by
    // side.
    conn.FEvents.reset();
    conn.FEvents = EventServer::Create(FLogger.get(), remote.c_str());
    if (!conn.FEvents) {
        RecvLog(FLogger.get(), RecvLogLevel::Error, "Error initializing the audio decoder");
        HttpResponseSetDisconnect(&response, 1);
        RecvLog(FLogger.get(), RecvLogLevel::Error, "%s", kNotInitialized);
        HttpResponseSetDisconnect(&response, 1);
        return;
    }
    conn.FEvents->Start(&conn.FEventPort);
}

// Sets up the audio receiver for one stream entry of a plist SETUP. SetupPlist must have filled
// FAudioKey and FAudioIv first, and it reads the ports stored here when it writes its reply.
void RaopService::AudioSetUp(RaopConnection& conn, plist_t stream, HttpResponse& response) {
    const PlistLib& lib = *FPlist;
    const uint16_t remoteControl =
        static_cast<uint16_t>(PlistUint(lib, PlistDictItem(lib, stream, "controlPort")).value_or(0));
    const uint64_t format = PlistUint(lib, PlistDictItem(lib, stream, "audioFormat")).value_or(0);
    const std::string remote = conn.RemoteText();
    // The same two strings that OnAnnounce takes from a session description, so RaopRtp::Create is
    // fed alike by both set-up forms. An unlisted or absent format leaves them empty, and the
    // receiver is still asked for.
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
        RecvLog(FLogger.get(), RecvLogLevel::Debug, "unsupport audio format");
    }
    // Drops the receiver of an earlier set-up before the new one is created.
    conn.FAudio.reset();
    conn.FAudio = RaopRtp::Create(FLogger.get(), FReceiver, remote.c_str(), rtpmap, fmtp, conn.FAudioKey,
                                  conn.FAudioIv);
    if (conn.FAudio) {
        // The arguments are those of SetupTransport's call: true selects UDP, and the 0 is the
        // sender's timing port, which this form does not read.
        conn.FAudio->Start(true, remoteControl, 0, &conn.FControlPort, &conn.FTimingPort, &conn.FDataPort);
        conn.FSessionSetUp = true;
    } else {
        RecvLog(FLogger.get(), RecvLogLevel::Error, "%s", kNotInitialized);
        HttpResponseSetDisconnect(&response, 1);
    }
    // Needed just once per connection: a mirror stream handled earlier may already have started
    // the event server.
    if (conn.FEventPort == 0) EventServerSetUp(conn, remote, response);
    RecvLog(FLogger.get(), RecvLogLevel::Debug, "Found audio stream\n");
}

// The set-up form without a plist. It starts the receiver that OnAnnounce created, so ANNOUNCE has
// to come first, and it gives the local ports in the Transport header of the answer.
void RaopService::SetupTransport(RaopConnection& conn, const HttpRequest& request, HttpResponse& response) {
    const char* transport = request.Header("Transport");
    if (!transport) {
        // Nothing says how the stream would travel: a failed set-up.
        RecvLog(FLogger.get(), RecvLogLevel::Error, "SETUP without Transport");
        RecvLog(FLogger.get(), RecvLogLevel::Error, "%s", kNotInitialized);
        HttpResponseSetDisconnect(&response, 1);
        return;
    }
    RecvLog(FLogger.get(), RecvLogLevel::Info, "Transport: %s", transport);
    // Whatever does not begin with RTP/AVP/TCP counts as UDP, plain RTP/AVP included.
    const bool udp = std::strncmp(transport, "RTP/AVP/TCP", 11) != 0;
    uint16_t remoteControl = 0, remoteTiming = 0;
    if (udp) {
        // From RTP/AVP/UDP;unicast;control_port=6001;timing_port=6002 the loop keeps 6001 and
        // 6002. Parts with neither name are passed over, a port not given stays 0, and of two
        // parts with the same name the later one wins.
        ByteReader fields(AsBytes(transport));
        while (const auto part = fields.TakeField(';')) {
            if (const auto value = PortField(AsText(*part), "control_port=")) {
                remoteControl = *value;
                RecvLog(FLogger.get(), RecvLogLevel::Debug, "Found remote control port: %hu", *value);
            } else if (const auto value = PortField(AsText(*part), "timing_port=")) {
                remoteTiming = *value;
                RecvLog(FLogger.get(), RecvLogLevel::Debug, "Found remote timing port: %hu", *value);
            }
        }
    }
    // Without a receiver these stay 0, and the answer below is still written with them, next to
    // the request to disconnect.
    uint16_t control = 0, timing = 0, data = 0;
    if (conn.FAudio) {
        conn.FAudio->Start(udp, remoteControl, remoteTiming, &control, &timing, &data);
        conn.FSessionSetUp = true;
    } else {
        RecvLog(FLogger.get(), RecvLogLevel::Error, "%s", kNotInitialized);
        HttpResponseSetDisconnect(&response, 1);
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
    RecvLog(FLogger.get(), RecvLogLevel::Info, "Responding with %s", answer);
    HttpResponseAddHeader(&response, "Transport", answer);
    HttpResponseAddHeader(&response, "Session", "1");
    HttpResponseAddHeader(&response, "Audio-Jack-Status", "Connected");
}

// Handles a SETUP whose body is a binary plist: takes over an IV if one is sent, sets up the
// listed streams in order, then writes a plist reply with the local ports. One connection may send
// several of these, so what later ones need is kept in conn.
void RaopService::SetupPlist(RaopConnection& conn, const HttpRequest& request, HttpResponse& response,
                             std::string& body, double senderVersion) {
    const PlistLib& lib = *FPlist;
    const PlistNode root = PlistParseBin(lib, request.Body().data(), request.Body().size());
    // An unreadable, non-dictionary or empty body ends here, with response and body untouched.
    if (PlistType(lib, root.Get()) != PlistNodeType::Dict || lib.Api().plist_dict_get_size(root.Get()) == 0)
        return;
    // Tells whether this very request brought an IV, which decides the form of a mirror reply. The
    // IV itself stays in conn, so a later request without one still uses it.
    bool keyMaterial = false;
    if (const auto eiv = PlistData(lib, PlistDictItem(lib, root.Get(), "eiv")); eiv && !eiv->empty()) {
        // Only a whole AES block is an IV; anything else leaves the session's IV as it was.
        if (eiv->size() == 16) {
            std::memcpy(conn.FSessionIv.data(), eiv->data(), 16);
            keyMaterial = true;
            RecvLog(FLogger.get(), RecvLogLevel::Debug, "aesivlen: %d", 16);
        } else {
            RecvLog(FLogger.get(), RecvLogLevel::Warning, "eiv of %zu bytes ignored", eiv->size());
        }
    }
    // Declared outside the loop: a stream without a type takes that of the stream before it, and
    // the last value decides which reply is written. With no streams it stays 0.
    uint64_t type = 0;
    plist_t streams = PlistDictItem(lib, root.Get(), "streams");
    const uint32_t count = PlistArraySize(lib, streams);
    for (uint32_t i = 0; i < count; ++i) {
        plist_t stream = PlistArrayItem(lib, streams, i);
        if (const auto t = PlistUint(lib, PlistDictItem(lib, stream, "type"))) type = *t;
        const auto connectionId = PlistUint(lib, PlistDictItem(lib, stream, "streamConnectionID"));
        if (type == 110 && connectionId) {
            // A connection ID of 5 gives AirPlayStreamKey5 and AirPlayStreamIV5. The longest case
            // is 16 letters, 20 digits and the NUL, 37 bytes, so 64 are enough.
            char keyLabel[64], ivLabel[64];
            std::snprintf(keyLabel, sizeof keyLabel, "%s%llu", "AirPlayStreamKey",
                          static_cast<unsigned long long>(*connectionId));
            std::snprintf(ivLabel, sizeof ivLabel, "%s%llu", "AirPlayStreamIV",
                          static_cast<unsigned long long>(*connectionId));
            // The derivation is given 64-byte buffers; the first 16 bytes of each are handed on as
            // the AES-128 key and IV.
            uint8_t key[64], iv[64];
            StreamKeyDerive(keyLabel, ivLabel, conn.FSessionKey.data(), key, iv);
            FReceiver.OnMirrorKey(&conn, std::span<const uint8_t, 16>(key, 16),
                                  std::span<const uint8_t, 16>(iv, 16));
            conn.FSessionSetUp = true;
        }
        if (type == 96) {
            // Must come before AudioSetUp, which passes both on to the new receiver.
            conn.FAudioKey = conn.FSessionKey;
            conn.FAudioIv = conn.FSessionIv;
            AudioSetUp(conn, stream, response);
        }
        // A mirror stream needs the event server as well, but does not go through AudioSetUp. The
        // port test keeps a server that is already running.
        if (type == 110 && conn.FEventPort == 0) {
            const std::string remote = conn.RemoteText();
            if (remote.empty())
                RecvLog(FLogger.get(), RecvLogLevel::Debug, "USE IPV6\n");
            else
                RecvLog(FLogger.get(), RecvLogLevel::Debug, "USE IPV4 %s\n", remote.c_str());
            EventServerSetUp(conn, remote, response);
        }
    }
    HttpResponseAddHeader(&response, "Content-Type", kBinaryPlist);
    // A request that named no stream, such as one that just delivers the IV, gets an explicitly
    // empty answer.
    if (type != 96 && type != 110) {
        HttpResponseAddHeader(&response, "Content-Length", "0");
        return;
    }
    const int mirrorPort = FMirrorDataPort.load();
    PlistXmlWriter w;
    w.BeginDict();
    // Three replies are possible. A mirror stream sent along with the IV gets the event port, the
    // mirror data port and a timing port of 0; a mirror stream without it gets the data port
    // alone; an audio stream gets the ports stored by AudioSetUp.
    if (type == 110 && keyMaterial) {
        w.Key("eventPort");
        w.Integer(conn.FEventPort);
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
        w.Integer(conn.FDataPort);
        w.Key("controlPort");
        w.Integer(conn.FControlPort);
        w.Key("type");
        w.Integer(96);
        w.EndDict();
        w.EndArray();
        // AirPlay/220.68 reads as 220.68 and gets the event port, AirPlay/320.20 does not. A
        // sender whose version could not be read counts as 0 and gets it too.
        if (senderVersion < 230) {
            w.Key("eventPort");
            w.Integer(conn.FEventPort);
        }
        w.Key("timingPort");
        w.Integer(conn.FTimingPort);
    }
    w.EndDict();
    // If the conversion fails, body becomes an empty string while the Content-Type set above
    // stays.
    body = PlistXmlToBin(lib, w.Finish());
}

void RaopService::OnOptions(RaopConnection&, const HttpRequest&, HttpResponse& response, std::string&) {
    HttpResponseAddHeader(
        &response, "Public",
        "ANNOUNCE, SETUP, PLAY, DESCRIBE, REDIRECT, RECORD, PAUSE, FLUSH, TEARDOWN, OPTIONS, "
        "GET_PARAMETER, SET_PARAMETER, POST, GET");
}

// Creates the audio receiver from the session description in the body; the SETUP that follows with
// a Transport header starts it.
void RaopService::OnAnnounce(RaopConnection& conn, const HttpRequest& request, HttpResponse& response,
                             std::string&) {
    const std::string& text = request.Body();
    // An empty body leaves a receiver from an earlier ANNOUNCE in place.
    if (text.empty()) return;
    // A description that does not parse leaves the four values null; the log lines replace null by
    // a text because %s must not be given one.
    const auto sdp = SdpParse(text.data(), static_cast<int>(text.size()));
    const char* remote = sdp ? SdpGetConnection(sdp.get()) : nullptr;
    const char* rtpmap = sdp ? SdpGetRtpmap(sdp.get()) : nullptr;
    const char* fmtp = sdp ? SdpGetFmtp(sdp.get()) : nullptr;
    const char* aesiv = sdp ? SdpGetAesiv(sdp.get()) : nullptr;
    RecvLogger* logger = FLogger.get();
    RecvLog(logger, RecvLogLevel::Debug, "connection: %s", remote ? remote : "(null)");
    RecvLog(logger, RecvLogLevel::Debug, "rtpmap: %s", rtpmap ? rtpmap : "(null)");
    RecvLog(logger, RecvLogLevel::Debug, "fmtp: %s", fmtp ? fmtp : "(null)");
    RecvLog(logger, RecvLogLevel::Debug, "aesiv: %s", aesiv ? aesiv : "(null)");
    // Done before the new description is judged, so a refused one leaves the connection without a
    // receiver and not with the previous one.
    conn.FAudio.reset();
    // Without a connection line or a 16-byte IV there is no stream to receive.
    const auto iv = aesiv ? Base64Decode(aesiv) : std::nullopt;
    // The IV comes from the description but the key is the connection's session key, so that has
    // to be in place before ANNOUNCE.
    if (remote && iv && iv->size() == 16)
        conn.FAudio = RaopRtp::Create(logger, FReceiver, remote, rtpmap, fmtp, conn.FSessionKey,
                                      std::span<const uint8_t, 16>(iv->data(), 16));
    if (!conn.FAudio) {
        RecvLog(logger, RecvLogLevel::Error, "Error initializing the audio decoder");
        HttpResponseSetDisconnect(&response, 1);
    }
    // Called even when no receiver was made, and with null when the description has no fmtp.
    FReceiver.OnMirrorFmtp(&conn, fmtp);
}

void RaopService::OnSetup(RaopConnection& conn, const HttpRequest& request, HttpResponse& response,
                          std::string& body) {
    const char* contentType = request.Header("Content-Type");
    const char* userAgent = request.Header("User-Agent");
    // Stays 0 for a missing User-Agent, another product name or a missing number; SetupPlist
    // treats that as an old sender.
    double version = 0;
    if (StartsWith(userAgent, "AirPlay/") && std::sscanf(userAgent, "AirPlay/%lf", &version) != 1)
        version = 0;
    // The body's type picks the set-up form: an exact match goes to the plist handler, everything
    // else, a missing header included, to the Transport one.
    if (contentType && std::strcmp(contentType, kBinaryPlist) == 0)
        SetupPlist(conn, request, response, body, version);
    else
        SetupTransport(conn, request, response);
}

void RaopService::OnRecord(RaopConnection& conn, const HttpRequest& request, HttpResponse& response,
                           std::string&) {
    const std::string& url = request.Url();
    // The length is tested first because size() - 5 would wrap around for a shorter URL.
    conn.FSessionMode = url.size() >= 5 && url.compare(url.size() - 5, 5, ".sdp/") == 0
                            ? RaopSessionMode::RecordSdp
                            : RaopSessionMode::Record;
    HttpResponseAddHeader(&response, "Audio-Jack-Status", kJackStatus);
    HttpResponseAddHeader(&response, "Audio-Latency", "4410");
}

void RaopService::OnFlush(RaopConnection& conn, const HttpRequest& request, HttpResponse&, std::string&) {
    const char* info = request.Header("RTP-Info");
    if (info) RecvLog(FLogger.get(), RecvLogLevel::Info, "Flush with RTP-Info: %s", info);
    // -1 stands for no sequence number, and Flush is called with it too.
    int next = -1;
    if (StartsWith(info, "seq=")) {
        char* end = nullptr;
        // seq=1234;rtptime=99 gives 1234, since strtol stops at the semicolon. Comparing end with
        // the start tells a missing number from a real 0, and values outside 0 to 65535 leave next
        // at -1.
        const long value = std::strtol(info + 4, &end, 10);
        if (end != info + 4 && value >= 0 && value <= 65535) next = static_cast<int>(value);
    }
    if (conn.FAudio)
        conn.FAudio->Flush(next);
    else
        RecvLog(FLogger.get(), RecvLogLevel::Warning, "RAOP not initialized at FLUSH");
}

void RaopService::OnGetParameter(RaopConnection&, const HttpRequest&, HttpResponse& response,
                                 std::string& body) {
    HttpResponseAddHeader(&response, "Audio-Jack-Status", kJackStatus);
    // A fixed answer, whatever the request asked for and whatever volume was set before.
    body = "Volume: 1.000000\r\n";
}

// The Content-Type decides what the body is: a text command, cover art or tagged metadata. Each
// goes to the audio receiver, so without one it is logged and dropped.
void RaopService::OnSetParameter(RaopConnection& conn, const HttpRequest& request, HttpResponse& response,
                                 std::string&) {
    const char* type = request.Header("Content-Type");
    const std::string& data = request.Body();
    const int length = static_cast<int>(data.size());
    RecvLogger* logger = FLogger.get();
    if (type && std::strcmp(type, "text/parameters") == 0) {
        const std::string text = data; // NUL-terminated copy
        if (!text.empty() && conn.FAudio) {
            // The start of the body alone is looked at, so one request sets either the volume or
            // the progress. compare copes with a text shorter than the prefix, which just does not
            // match.
            if (text.compare(0, 8, "volume: ") == 0) {
                float dB = 0;
                // volume: -20.5 sets -20.5; a value that cannot be read is taken as 0.
                if (std::sscanf(text.c_str() + 8, "%f", &dB) != 1) dB = 0;
                conn.FAudio->SetVolume(dB);
            } else if (text.compare(0, 10, "progress: ") == 0) {
                unsigned start = 0, current = 0, end = 0;
                // A progress line without its three numbers says nothing.
                if (std::sscanf(text.c_str() + 10, "%u/%u/%u", &start, &current, &end) == 3)
                    conn.FAudio->SetProgress(start, current, end);
            }
        } else if (!conn.FAudio) {
            RecvLog(logger, RecvLogLevel::Warning, "RAOP not initialized at SET_PARAMETER");
        }
    } else if (type && (std::strcmp(type, "image/jpeg") == 0 || std::strcmp(type, "image/png") == 0)) {
        RecvLog(logger, RecvLogLevel::Info, "Got image data of %d bytes", length);
        if (conn.FAudio)
            conn.FAudio->SetCoverArt(data.data(), length);
        else
            RecvLog(logger, RecvLogLevel::Warning, "RAOP not initialized at SET_PARAMETER coverart");
    } else if (type && std::strcmp(type, "application/x-dmap-tagged") == 0) {
        RecvLog(logger, RecvLogLevel::Info, "Got metadata of %d bytes", length);
        if (conn.FAudio)
            conn.FAudio->SetMetadata(data.data(), length);
        else
            RecvLog(logger, RecvLogLevel::Warning, "RAOP not initialized at SET_PARAMETER metadata");
    }
    // Added for other content types as well, whose bodies are otherwise ignored.
    HttpResponseAddHeader(&response, "Audio-Jack-Status", kJackStatus);
}

// Ends the audio or the mirror stream a plist body names, then asks for the connection to be
// closed in either case.
void RaopService::OnTeardown(RaopConnection& conn, const HttpRequest& request, HttpResponse& response,
                             std::string&) {
    const char* type = request.Header("Content-Type");
    if (type && std::strcmp(type, kBinaryPlist) == 0) {
        const PlistLib& lib = *FPlist;
        // A body that does not parse gives a null root, hence a count of 0, and the loop is
        // skipped.
        const PlistNode root = PlistParseBin(lib, request.Body().data(), request.Body().size());
        plist_t streams = PlistDictItem(lib, root.Get(), "streams");
        const uint32_t count = PlistArraySize(lib, streams);
        for (uint32_t i = 0; i < count; ++i) {
            const auto t = PlistUint(lib, PlistDictItem(lib, PlistArrayItem(lib, streams, i), "type"));
            // Entries without a type are passed over; the first one that has a type is acted on,
            // and the break below ends the search there.
            if (!t) continue;
            if (*t == 96 && conn.FAudio) {
                // Stopped before the holder lets go of it, and cleared so that a later FLUSH or
                // SET_PARAMETER finds no receiver.
                conn.FAudio->Stop();
                conn.FAudio.reset();
            } else if (*t == 110) {
                // The mirror stream is not held by this handler, so its end is passed on to the
                // receiver, with the connection as the key.
                FReceiver.OnConnLost(&conn);
            }
            break;
        }
    }
    // Reached without a plist body too, and also when just one of several streams was named.
    HttpResponseSetDisconnect(&response, 1);
}

// Answers with a content type and leaves the body as it was passed in.
void RaopService::OnFeedback(RaopConnection&, const HttpRequest&, HttpResponse& response, std::string&) {
    HttpResponseAddHeader(&response, "Content-Type", "application/octet-stream");
}
