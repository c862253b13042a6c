/*
 * Carries the network services' events into the VideoScreen, which holds channels, stream ciphers
 * and codec parameter sets in maps keyed by the sender's address text. A key or format text
 * arriving first is stored there; the codec and frame handlers then find or create the sender's
 * channel, decrypt the payload and queue it, and a lost connection removes the channel and cipher.
 * Audio passes only for a sender that has a channel. The handlers run on the services' threads, do
 * nothing unless the screen is serving, and touch the maps under its FLock.
 */
#include "ReceiverHandlers.h"

#include "AudioOutput.h"
#include "AvClock.h"
#include "VideoScreen.h"

extern "C" {
#include <libavutil/base64.h>
}

#include <algorithm>
#include <exception>

namespace {

// The result finds a channel only if it equals the text SenderAddressToString makes, since that is
// how the channels are keyed. A null sender gives a null string.
QString KeyOfText(const char* sender) {
    return sender ? QString::fromLatin1(sender) : QString();
}

// Takes the receiver lock itself and releases it on return, so the audio calls made after it run
// without the lock.
bool HasChannel(VideoScreen* r, const QString& key) {
    std::lock_guard guard(r->FLock);
    return r->FChannels.count(key) != 0;
}

// A failure inside a handler ends that payload, never the server thread that called it.
template <typename Body> void Guarded(VideoScreen* r, const char* handler, Body&& body) {
    // A lock_guard inside the body is released by unwinding before the failure is logged.
    try {
        body();
    } catch (const std::exception& e) {
        RecvLog(r->FLogger.get(), RecvLogLevel::Error, "%s: %s", handler, e.what());
    } catch (...) {
        RecvLog(r->FLogger.get(), RecvLogLevel::Error, "%s: unknown failure", handler);
    }
}

// The sender's channel, created for an admitted sender; null when it is not admitted.
VideoChannel* ChannelFor(VideoScreen* r, const QString& key, bool* created) {
    *created = false;
    // A sender that already has a channel skips admission, so a full screen or a later refusal
    // does not cut off a running stream. The caller holds the receiver lock.
    if (auto it = r->FChannels.find(key); it != r->FChannels.end()) return it->second.get();
    if (!AdmitSender(*r, key, timeGetTime())) return nullptr;
    auto channel = std::make_unique<VideoChannel>();
    if (r->FGetSenderName) channel->FCaption = r->FGetSenderName(key);
    *created = true;
    // The map owns the channel; the returned pointer holds until OnConnLost erases the entry, so
    // callers use it under the lock they already hold.
    return r->FChannels.emplace(key, std::move(channel)).first->second.get();
}

// A data connection of an admitted sender whose stream was set up on the RTSP port holds a
// session: its server keeps it whatever newcomers arrive. Under the receiver lock.
void MarkSetUp(VideoScreen* r, ConnRecord* conn, const QString& key) {
    // A stored cipher is the sign of a set-up stream, because OnMirrorKey put it there. The mark
    // is never taken back here.
    if (conn && r->FStreamCiphers.count(key)) conn->FSessionSetUp = true;
}

// Items of a format-parameter text: separated by ";" and blanks, double quotes group.
QList<QByteArray> FmtpItems(const char* text) {
    // Quotes are dropped but protect the separators between them: 96 a=1; b="x y" gives the three
    // items 96, a=1 and b=x y.
    QList<QByteArray> items;
    QByteArray item;
    bool quoted = false;
    for (const char* p = text; p && *p; ++p) {
        if (*p == '"') {
            quoted = !quoted;
        } else if (!quoted && (*p == ';' || *p == ' ' || *p == '\t')) {
            // Adjacent separators, such as a semicolon followed by a blank, produce no empty item.
            if (!item.isEmpty()) items << item;
            item.clear();
        } else {
            item += *p;
        }
    }
    // The last item usually has no separator after it and is added here.
    if (!item.isEmpty()) items << item;
    return items;
}

QByteArray Base64Decoded(const QByteArray& text) {
    // Four base64 characters decode to three bytes, so 24 characters need 18; the extra byte keeps
    // the buffer from being empty. The decoder returns a negative number for invalid text, which
    // ends as an empty result, just as empty text does.
    QByteArray out(AV_BASE64_DECODE_SIZE(text.size()) + 1, '\0');
    const int n = av_base64_decode(reinterpret_cast<uint8_t*>(out.data()), text.constData(), int(out.size()));
    return n > 0 ? out.left(n) : QByteArray();
}

} // namespace

// The key is the address without a port, so a sender's RTSP and data connections lead to the same
// map entries.
QString SenderKeyOf(const ConnRecord* conn) {
    if (!conn) return {};
    return SenderAddressToString(conn->FRemoteAddr.data(), int(conn->FRemoteAddr.size()));
}

// Reads the channel map, so the caller holds the receiver lock. The owner's own filter is asked
// last, after the display, the hold-off since the last close and the sender limit have let the
// sender through; without a filter everyone left is admitted.
bool AdmitSender(VideoScreen& screen, const QString& key, uint32_t now) {
    if (!screen.FDisplayUp) return false;
    if (WithinHoldOff(now, screen.FLastCloseTime)) return false;
    if (screen.FChannels.size() >= size_t(VideoScreen::kMaxSenders)) return false;
    return !screen.FAllowSender || screen.FAllowSender(key);
}

ReceiverHandlers::ReceiverHandlers(VideoScreen& screen) : FScreen(screen) {}

bool ReceiverHandlers::OnConnOpening(ConnRecord*, std::span<const uint8_t> remote) {
    VideoScreen* r = &FScreen;
    if (!r->FServing) return false;
    // Stays false if the body throws, so a failure refuses the connection.
    bool accepted = false;
    Guarded(r, "onConnOpening", [&] {
        const QString key = SenderAddressToString(remote.data(), int(remote.size()));
        std::lock_guard guard(r->FLock);
        accepted = AdmitSender(*r, key, timeGetTime());
    });
    return accepted;
}

void ReceiverHandlers::OnMirrorKey(ConnRecord* conn, std::span<const uint8_t, 16> key,
                                   std::span<const uint8_t, 16> iv) {
    VideoScreen* r = &FScreen;
    if (!r->FServing) return;
    Guarded(r, "onMirrorKey", [&] {
        // The cipher is built before the lock is taken, which keeps the key set-up from holding up
        // other threads. A failed set-up leaves an existing cipher untouched.
        auto cipher = std::make_unique<StreamCipher>();
        if (!InitStreamDecryptor(cipher.get(), key.data(), iv.data())) return;
        cipher->session = conn ? conn->Serial() : 0;
        const QString sender = SenderKeyOf(conn);
        std::lock_guard guard(r->FLock);
        // A set-up repeated on the same connection keeps the stream's context; one on another
        // connection starts the sender's new session (its last may still be closing), whose
        // stream the new key decrypts.
        auto [it, added] = r->FStreamCiphers.try_emplace(sender, nullptr);
        // The test of added must come first, as a new entry still holds a null pointer. With a
        // cipher of session 7 stored, another key from connection 7 is dropped, while one from
        // connection 9 replaces it.
        if (added || it->second->session != cipher->session) it->second = std::move(cipher);
    });
}

void ReceiverHandlers::OnMirrorFmtp(ConnRecord* conn, const char* fmtp) {
    VideoScreen* r = &FScreen;
    if (!r->FServing) return;
    Guarded(r, "onMirrorFmtp", [&] {
        const QString sender = SenderKeyOf(conn);
        for (const QByteArray& item : FmtpItems(fmtp)) {
            const int eq = item.indexOf('=');
            if (item.size() <= 5 || eq < 0 || item.left(eq) != "sprop-parameter-sets") continue;
            // The split is at the first equals sign, so base64 padding at the end stays part of
            // the value. A comma then separates the sequence set from the picture set.
            const QByteArray value = item.mid(eq + 1);
            const int comma = value.indexOf(',');
            const QByteArray sps = Base64Decoded(comma < 0 ? value : value.left(comma));
            const QByteArray pps = comma < 0 ? QByteArray() : Base64Decoded(value.mid(comma + 1));
            // The explicit length 4 is needed because the start code begins with zero bytes, where
            // a plain string would end. Sets of 10 and 4 bytes give 4 + 10 + 4 + 4 = 22 bytes.
            const QByteArray annexB = QByteArray("\0\0\0\1", 4) + sps + QByteArray("\0\0\0\1", 4) + pps;
            CodecConfigRecord record;
            StoreParameterSets(&record, reinterpret_cast<const uint8_t*>(annexB.constData()),
                               int(annexB.size()));
            std::lock_guard guard(r->FLock);
            r->FCodecConfigs.emplace(sender, std::move(record)); // an existing record stays
        }
    });
}

void ReceiverHandlers::OnAudioInit(const char* sender, int, int, int rate, bool tcp) {
    VideoScreen* r = &FScreen;
    if (!r->FServing) return;
    RecvLog(r->FLogger.get(), RecvLogLevel::Info, "**** audio_init : %s", sender ? sender : "");
    Guarded(r, "onAudioInit", [&] {
        if (HasChannel(r, KeyOfText(sender))) OpenAudioOutput(r, rate, tcp);
    });
}

void ReceiverHandlers::OnAudioData(const char* sender, std::span<const uint8_t> pcm) {
    VideoScreen* r = &FScreen;
    if (!r->FServing || pcm.empty()) return;
    Guarded(r, "onAudioData", [&] {
        if (HasChannel(r, KeyOfText(sender))) QueueAudioBuffer(r, pcm.data(), int(pcm.size()));
    });
}

void ReceiverHandlers::OnAudioStop(const char* sender) {
    VideoScreen* r = &FScreen;
    if (!r->FServing) return;
    RecvLog(r->FLogger.get(), RecvLogLevel::Info, "**** audio_stop : %s", sender ? sender : "");
    Guarded(r, "onAudioStop", [&] {
        if (HasChannel(r, KeyOfText(sender))) CloseAudioOutput(r);
    });
}

void ReceiverHandlers::OnAudioVolume(const char* sender, int volume) {
    VideoScreen* r = &FScreen;
    if (!r->FServing) return;
    Guarded(r, "onAudioVolume", [&] {
        // Values outside the range are pulled to its ends: 200 becomes 128 and -5 becomes 0.
        if (HasChannel(r, KeyOfText(sender))) r->FVolume = std::clamp(volume, 0, 128);
    });
}

void ReceiverHandlers::OnMirrorCodec(ConnRecord* conn, std::span<uint8_t> bytes, PayloadKind) {
    VideoScreen* r = &FScreen;
    if (!r->FServing || WithinHoldOff(timeGetTime(), r->FLastCloseTime)) return;
    Guarded(r, "onMirrorCodec", [&] {
        const QString key = SenderKeyOf(conn);
        std::lock_guard guard(r->FLock);
        // Parameter sets stored from the format text take precedence over the payload's. The
        // pointer then leads into the map's record, which is why the lock is held until
        // InitDecoder returns.
        const uint8_t* config = bytes.data();
        int count = int(bytes.size());
        if (auto it = r->FCodecConfigs.find(key); it != r->FCodecConfigs.end()) {
            config = it->second.bytes.data();
            count = int(it->second.bytes.size());
        }
        bool created = false;
        VideoChannel* channel = ChannelFor(r, key, &created);
        if (!channel) return;
        MarkSetUp(r, conn, key);
        // Caught here and not left to Guarded, so that a decoder that failed to open is closed
        // again. The channel itself stays.
        try {
            channel->InitDecoder(config, count);
        } catch (const std::exception& e) {
            channel->CloseDecoder();
            RecvLog(r->FLogger.get(), RecvLogLevel::Error, "onMirrorCodec %s: %s", key.toUtf8().constData(),
                    e.what());
        }
    });
    // Runs after the body has released the lock, so the display does not wake just to wait for it.
    r->WakeDisplay();
}

void ReceiverHandlers::OnMirrorFrame(ConnRecord* conn, std::span<uint8_t> bytes, PayloadKind kind) {
    VideoScreen* r = &FScreen;
    if (!r->FServing || bytes.empty() || WithinHoldOff(timeGetTime(), r->FLastCloseTime)) return;
    Guarded(r, "onMirrorFrame", [&] {
        const QString key = SenderKeyOf(conn);
        std::lock_guard guard(r->FLock);
        bool created = false;
        VideoChannel* channel = ChannelFor(r, key, &created);
        if (!channel) return;
        if (created) {
            try {
                channel->InitDecoder(nullptr, 0); // the stream's own parameter sets will do
            } catch (const std::exception& e) {
                channel->CloseDecoder();
                RecvLog(r->FLogger.get(), RecvLogLevel::Error, "onMirrorFrame %s: %s",
                        key.toUtf8().constData(), e.what());
                return;
            }
        }
        MarkSetUp(r, conn, key);
        // Decrypts in place, before PushData reads the bytes. Without a stored cipher the payload
        // is passed on as it came.
        if (auto it = r->FStreamCiphers.find(key); it != r->FStreamCiphers.end())
            it->second->ctr.Process(bytes.data(), bytes.data(), bytes.size());
        channel->PushData(bytes.data(), int(bytes.size()), kind);
    });
    r->WakeDisplay();
}

// With a cipher of session 9 stored, the loss of connection 7 changes nothing, while the loss of 9
// or of a later connection from the same address removes the sender's channel. Without a cipher
// there is no session to compare, and the channel goes.
void ReceiverHandlers::OnConnLost(ConnRecord* conn) {
    VideoScreen* r = &FScreen;
    if (!r->FServing) return;
    Guarded(r, "onConnLost", [&] {
        const QString key = SenderKeyOf(conn);
        std::lock_guard guard(r->FLock);
        // A connection of the sender's earlier session, closing after its new one was set up:
        // the new session stays.
        if (auto c = r->FStreamCiphers.find(key);
            c != r->FStreamCiphers.end() && conn && conn->Serial() < c->second->session)
            return;
        if (auto it = r->FChannels.find(key); it != r->FChannels.end()) {
            // The channel goes with its queued units; the display never meets it again.
            if (r->FZoomedChannel == it->second.get()) r->FZoomedChannel = nullptr;
            r->FChannels.erase(it);
        }
        // With the entry gone, the next key from this sender is stored as new, and until then
        // MarkSetUp marks none of its connections.
        r->FStreamCiphers.erase(key);
        // The stored parameter sets stay for the sender's next session.
    });
    r->WakeDisplay();
}
