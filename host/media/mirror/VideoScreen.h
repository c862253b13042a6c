// The one receiver object of the process and its settings: the senders' channels, stream
// ciphers and parameter sets, the audio queue, and the table the services report through.
#pragma once

#include "PacketQueue.h"
#include "ReceiverCallbacks.h"
#include "SenderState.h"
#include "VideoChannel.h"

#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

struct ServiceAnnouncer;
struct RaopService;
struct AirplayService;

// Asked whether a sender (its address text) may be served, and under which caption.
using TMirrorAllowEvent = std::function<bool(const QString& sender)>;
using TMirrorNameEvent = std::function<QString(const QString& sender)>;

class VideoScreen {
public:
    static constexpr int kAudioQueueMax = 100;

    VideoScreen();
    ~VideoScreen();
    VideoScreen(const VideoScreen&) = delete;
    VideoScreen& operator=(const VideoScreen&) = delete;

    // Set once the constructor has finished; cleared only when the display thread ends.
    static std::atomic<VideoScreen*> Instance;

    TMirrorAllowEvent allowSender; // empty: every sender refused
    TMirrorNameEvent getSenderName;
    std::thread displayThread;

    // The receiver lock guards channels, zoomedChannel, streamCiphers, codecConfigs and every
    // VideoChannel. The connection-server threads take it per payload, the display thread for
    // each whole pass. Never wait on a queue or call into the host's UI while holding it.
    std::mutex lock;
    std::atomic<uint8_t> running{0};
    int maxWidth = 0;
    int maxHeight = 0;
    std::map<QString, std::unique_ptr<VideoChannel>> channels;
    VideoChannel* zoomedChannel = nullptr; // one of channels, or null when all are tiled
    std::map<QString, std::unique_ptr<StreamCipher>> streamCiphers;
    std::map<QString, CodecConfigRecord> codecConfigs;

    PacketQueue audioQueue; // its own lock
    std::atomic<uint8_t> audioOff{1};
    std::atomic<int> volume{0};
};

// The process's receiver settings, written by the receiver start before any service runs.
struct ReceiverConfig {
    char name[256] = {}; // at most 55 bytes of the caller's text
    uint16_t raopPort = 5000;
    uint16_t airplayPort = 7000;
    uint8_t hwAddr[6] = {};
    ReceiverCallbacks callbacks;
    RaopService* raop = nullptr;           // owned by the receiver start
    AirplayService* airplay = nullptr;     // owned by the receiver start
    ServiceAnnouncer* announcer = nullptr; // owned by the receiver start
    const char* password = nullptr;        // always null: the services run without one
};
