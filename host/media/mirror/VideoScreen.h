// The one receiver object of the process and its settings: the senders' channels, stream
// ciphers and parameter sets, the audio queue, and the table the services report through.
#pragma once

#include "PacketQueue.h"
#include "ReceiverCallbacks.h"
#include "RecvLogger.h"
#include "SenderState.h"
#include "VideoChannel.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct ServiceAnnouncer;
struct RaopService;
struct AirplayService;

// Asked whether a sender (its address text) may be served, and under which caption. They run
// on the receiver's threads while the receiver lock is held: they may take the model lock
// briefly and nothing else.
using TMirrorAllowEvent = std::function<bool(const QString& sender)>;
using TMirrorNameEvent = std::function<QString(const QString& sender)>;

// The process's receiver settings, written by the receiver start before any service runs.
struct ReceiverConfig {
    char name[256] = {}; // at most 55 bytes of the caller's text
    uint16_t raopPort = 5000;
    uint16_t airplayPort = 7000;
    uint8_t hwAddr[6] = {};
    ReceiverCallbacks callbacks;
    RaopService* raop = nullptr;           // owned by the receiver
    AirplayService* airplay = nullptr;     // owned by the receiver
    ServiceAnnouncer* announcer = nullptr; // owned by the receiver
    const char* password = nullptr;        // always null: the services run without one
};

// One PCM block of the audio queue; the queue owns the blocks it holds.
struct AudioBlock {
    QueueLink link; // first member: a queue link converts back to its block
    std::vector<uint8_t> bytes;
};

class VideoScreen {
public:
    static constexpr int kAudioQueueMax = 100;
    static constexpr int kMaxSenders = 6;
    static constexpr uint32_t kHoldOffMs = 3000;

    // The start sequence: settings, members, services, announcements, display thread. Throws
    // TMediaException ("init plist failed", the announcer's failure); nothing stays started then.
    VideoScreen(const char* name, const uint8_t mac[6], int maxWidth, int maxHeight, TMirrorAllowEvent allow,
                TMirrorNameEvent getName);
    // Stops the display thread, withdraws the announcements and stops the services (joining
    // their threads), then frees every sender's state. Never on the display thread.
    ~VideoScreen();
    VideoScreen(const VideoScreen&) = delete;
    VideoScreen& operator=(const VideoScreen&) = delete;

    // Set once the constructor has finished; cleared when the receiver ends.
    static std::atomic<VideoScreen*> Instance;

    TMirrorAllowEvent allowSender; // empty: every sender allowed
    TMirrorNameEvent getSenderName;
    std::thread displayThread;

    // The receiver lock guards channels, zoomedChannel, streamCiphers, codecConfigs and every
    // VideoChannel. The connection-server and audio threads take it per call, the display
    // thread for each whole pass. While it is held: no wait on a queue, no call into the UI,
    // no lock but the model lock (taken briefly by the host's two closures).
    std::mutex lock;
    std::atomic<uint8_t> running{0};
    // Set by the display thread once SDL, the font and the blank planes are ready; while it
    // is clear nobody would ever show a sender, so senders are refused.
    std::atomic<bool> displayUp{false};
    int maxWidth = 0;
    int maxHeight = 0;
    std::map<QString, std::unique_ptr<VideoChannel>> channels;
    VideoChannel* zoomedChannel = nullptr; // one of channels, or null when all are tiled
    std::map<QString, std::unique_ptr<StreamCipher>> streamCiphers;
    std::map<QString, CodecConfigRecord> codecConfigs;

    PacketQueue audioQueue; // its own lock
    std::atomic<uint8_t> audioOff{1};
    std::atomic<int> volume{128};
    // The rest of a block longer than the device's request: the audio callback's alone, and
    // cleared under SDL's audio lock by a flush.
    std::unique_ptr<AudioBlock> audioPartial;
    size_t audioPartialAt = 0;

    ReceiverConfig config;
    std::unique_ptr<RecvLogger> logger; // the receiver's own lines (announcer, display)
    // What did not come up at start (a port in use, an announcement refused, the display),
    // one line each; written by the start and the display's start-up, read by the host.
    QStringList StartProblems() const;
    void AddStartProblem(const QString& text);

private:
    void Start(const char* name, const uint8_t mac[6], int maxWidth, int maxHeight);
    void StopServices();

    mutable std::mutex FProblemLock; // guards FProblems; nothing else is taken while held
    QStringList FProblems;
    std::unique_ptr<ServiceAnnouncer> FAnnouncer;
};

// The millisecond clock value of the last drop of all senders (0: never); new senders are
// refused and their data ignored for kHoldOffMs after it.
extern std::atomic<uint32_t> LastCloseTime;
// True while `now` is within the hold-off after `lastClose` (unsigned 32-bit difference).
bool WithinHoldOff(uint32_t now, uint32_t lastClose);
