// What a running receiver's threads share: the senders' channels, stream ciphers and
// parameter sets, the audio queue, and the host's two questions about a sender. The
// connection-server threads change it through ReceiverHandlers, the display thread shows and
// drops it, SDL's audio thread plays its queue.
#pragma once

#include "PacketQueue.h"
#include "RecvLogger.h"
#include "SenderState.h"
#include "VideoChannel.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// Asked whether a sender (its address text) may be served, and under which caption. They run
// on the receiver's threads while the receiver lock is held: they may take the model lock
// briefly and nothing else.
using TMirrorAllowEvent = std::function<bool(const QString& sender)>;
using TMirrorNameEvent = std::function<QString(const QString& sender)>;

struct SDL_Surface;
struct VideoScreen;
// Called on the display thread, receiver lock held, at the end of every presented pass just
// before the picture goes to the screen, with the window's pixels and the canvas size (tests
// look at what is drawn).
using TMirrorPresentedEvent =
    std::function<void(const SDL_Surface* window, const VideoScreen& screen, int canvasW, int canvasH)>;

// One PCM block of the audio queue.
struct AudioBlock {
    std::vector<uint8_t> bytes;
};

struct VideoScreen {
    static constexpr int kAudioQueueMax = 100;
    static constexpr int kMaxSenders = 6;
    static constexpr uint32_t kHoldOffMs = 3000;

    // The largest picture area is rounded down to even.
    VideoScreen(int maxWidth, int maxHeight, TMirrorAllowEvent allow, TMirrorNameEvent getName);
    // Frees every sender's state and the queued audio. The threads that use it have ended.
    ~VideoScreen();
    VideoScreen(const VideoScreen&) = delete;
    VideoScreen& operator=(const VideoScreen&) = delete;

    TMirrorAllowEvent FAllowSender; // empty: every sender allowed
    TMirrorNameEvent FGetSenderName;

    // FLock, the receiver lock, guards FChannels, FZoomedChannel, FStreamCiphers,
    // FCodecConfigs and every VideoChannel. The connection-server and audio threads take it per
    // call, the display thread for each whole pass. While it is held: no wait on a queue, no
    // call into the UI, no lock but the model lock (taken briefly by the host's two closures).
    std::mutex FLock;
    // The display thread runs while it is set.
    std::atomic<uint8_t> FRunning{0};
    // The handlers act only while it is set; cleared first when the receiver ends, so nothing
    // opens the audio device again.
    std::atomic<bool> FServing{false};
    // Set by the display thread once SDL and the font are ready; while it
    // is clear nobody would ever show a sender, so senders are refused.
    std::atomic<bool> FDisplayUp{false};
    // Whether the display's window is shown now; written by the display thread.
    std::atomic<bool> FWindowShown{false};
    const int FMaxWidth;
    const int FMaxHeight;
    std::map<QString, std::unique_ptr<VideoChannel>> FChannels;
    VideoChannel* FZoomedChannel = nullptr; // one of FChannels, or null when all are tiled
    std::map<QString, std::unique_ptr<StreamCipher>> FStreamCiphers;
    std::map<QString, CodecConfigRecord> FCodecConfigs;

    // The millisecond clock value of the last drop of all senders (0: never); new senders are
    // refused and their data ignored for kHoldOffMs after it.
    std::atomic<uint32_t> FLastCloseTime{0};
    // Closes every sender's connections; set before the display starts, called on its thread.
    std::function<void()> FDropConnections;
    // Set before the display starts; empty for the host.
    TMirrorPresentedEvent FPresentedEvent;

    PacketQueue<AudioBlock> FAudioQueue{kAudioQueueMax}; // its own lock
    std::atomic<uint8_t> FAudioOff{1};
    std::atomic<int> FVolume{128};
    // The rest of a block longer than the device's request: the audio callback's alone, and
    // cleared under SDL's audio lock by a flush.
    std::unique_ptr<AudioBlock> FAudioPartial;
    size_t FAudioPartialAt = 0;

    std::unique_ptr<RecvLogger> FLogger; // the receiver's own lines (announcer, display)

    // The display waits between pictures instead of polling: a sender's data, a channel that
    // comes or goes and the end of the receiver wake it; window events wait at most `timeout`.
    void WakeDisplay();
    void WaitForWork(std::chrono::milliseconds timeout);

private:
    // FWakeLock guards FWakeWanted alone; nothing else is taken while it is held.
    std::mutex FWakeLock;
    std::condition_variable FWake;
    bool FWakeWanted = false;
};

// True while `now` is within the hold-off after `lastClose` (unsigned 32-bit difference).
bool WithinHoldOff(uint32_t now, uint32_t lastClose);
