// The screen push engine: one pusher thread runs the screen-encode loop on the desktop capture
// about ten times a second, encoding once as H.264, and hands every packet to one RTSP output
// per receiver URL. The rest of the host drives it through three process-wide operations that
// never wait on the network.
#pragma once

#include "AvHandles.h"
#include "AvWorker.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class AvScreenEncoder;

class TDxgiPusherThread {
public:
    class TTarget;

    // Makes sure the screen is pushed to `url`; creates the pusher (at width × height, odd
    // values rounded down) when there is none. True when the URL is wanted afterwards, false
    // when the pusher could not be created. The receiver is connected later, by the pusher.
    static bool PushStart(const QString& url, int width, int height);
    // Forgets every URL; their targets end with the next encoded picture. The pusher stays.
    static void PushStop();
    // Whether the RTSP session with `url` is up.
    static bool IsPushing(const QString& url);
    // Packets waiting for `url`'s receiver, -1 when it has no session (diagnostics, tests).
    static int QueueLength(const QString& url);

    ~TDxgiPusherThread();

private:
    TDxgiPusherThread(int width, int height, int frameRate, int gopSize, int bitRate);
    void Execute();
    void Sweep();
    void HandOff(const AVPacket* packet);
    void ReapRetired(bool wait);
    void EndTargets();

    int FWidth;
    int FHeight;
    int FFrameRate;
    int FGopSize;
    int FBitRate;
    std::unique_ptr<AvScreenEncoder> FEncoder;
    AvCodecParametersPtr FCodecParams; // what each target's stream announces

    // Both guarded by DxgiPusherLock; FTargets is changed only by the pusher thread, so it
    // reads it without the lock.
    std::set<QString> FUrls;
    std::map<QString, std::unique_ptr<TTarget>> FTargets;

    // Pusher thread only: targets still connecting, when a failed URL may try again, and
    // targets on their way out (their threads trail and end on their own).
    std::map<QString, std::unique_ptr<TTarget>> FConnecting;
    std::map<QString, uint32_t> FRetryAt;
    std::vector<std::unique_ptr<TTarget>> FRetired;

    // Under DxgiPusherLock: the loop ended on its own, its targets ended; the next PushStart
    // joins it and builds a new pusher.
    bool FEnded = false;
    // Last, so the thread is joined before anything it uses goes.
    TWorker FWorker;
};

// One RTSP output of the pusher, with its own thread: it connects, then writes the packets
// the pusher queues, then writes the trailer. The pusher never waits on its network.
class TDxgiPusherThread::TTarget {
public:
    enum class TState { Connecting, Streaming, Failed, Ended };

    // Starts the thread, which sets up the RTSP session with `url` for a stream of `params`.
    TTarget(const QString& url, const AVCodecParameters* params, AVRational timeBase);
    // Stops the thread and waits for it (a blocked call ends by the watchdog, within 10 s).
    ~TTarget();
    TTarget(const TTarget&) = delete;
    TTarget& operator=(const TTarget&) = delete;

    TState State() const { return FState.load(std::memory_order_acquire); }
    // The output stream's time base, fixed once the session is up.
    AVRational OutputTimeBase() const { return FOutputTimeBase; }
    // Appends a packet unless 6 are waiting; refreshes the watchdog stamp when it does.
    bool Queue(AvPacketPtr packet);
    int QueueLength();
    // Gives up a set-up in progress (the URL is no longer wanted).
    void Abort() { FAbort = true; }

    std::string FUrl;
    std::atomic<bool> FStop{false};
    bool FWanted = true; // the pusher's sweep mark
    std::atomic<uint64_t> FStamp{0};

private:
    void Execute();
    static int InterruptCallback(void* opaque);

    AVCodecParameters* FParams = nullptr; // owned; a copy of the encoder's at creation
    AVRational FTimeBase;
    AvOutputContextPtr FOutputContext;
    AVStream* FOutputStream = nullptr;
    AVRational FOutputTimeBase{1, 90000};
    std::atomic<bool> FAbort{false};
    std::atomic<bool> FExpired{false}; // the watchdog cut a call off
    std::atomic<TState> FState{TState::Connecting};

    // Guards FPacketQueue. The pusher appends and reads its length under it, the target's
    // thread takes the oldest out; never held across a network call.
    std::mutex FQueueLock;
    std::condition_variable FQueueReady;
    std::deque<AvPacketPtr> FPacketQueue;

    TWorker FThread{QStringLiteral("push target")};
};
