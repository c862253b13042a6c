// The second screen push engine: FFmpeg's x11grab input of the primary monitor through the
// screen-encode loop (decoded, scaled, encoded once) on the pusher's thread, which writes every
// packet to each receiver's RTSP output itself. A receiver's session is set up inside PushStart, and the
// pusher ends when its last output has closed.
#pragma once

#include "AvHandles.h"
#include "AvWorker.h"

#include <QString>

#include <atomic>
#include <map>
#include <memory>
#include <string>

class AvScreenEncoder;
class AvX11GrabSource;

class TPusherThread {
public:
    // Builds the pusher when there is none, then sets up the RTSP session with `url` unless
    // it has one. True when `url` has a session and the pusher runs; false when the capture
    // cannot be opened or the receiver refused or did not answer within about 10 s.
    static bool PushStart(const QString& url, int width, int height);
    // Marks every output for closing; they close with the next encoded packet.
    static void PushStop();
    // Whether `url` has an output, also one marked for closing.
    static bool IsPushing(const QString& url);

    ~TPusherThread();

private:
    struct TPushTarget {
        std::string FUrl;
        std::atomic<bool> FStop{false};
        std::atomic<uint64_t> FWatchdogStart{0};
        std::atomic<bool> FExpired{false}; // the watchdog cut a call off
        AvOutputContextPtr FFormatContext;
        AVStream* FStream = nullptr;
    };

    TPusherThread(int width, int height, int frameRate, int gopSize, int bitRate);
    void Execute();
    void OpenTarget(const QString& url);
    void Serve(const AVPacket* packet);
    static int InterruptCallback(void* opaque);

    int FWidth;
    int FHeight;
    int FFrameRate;
    int FGopSize;
    int FBitRate;
    std::unique_ptr<AvX11GrabSource> FSource;
    std::unique_ptr<AvScreenEncoder> FEncoder;
    AvCodecParametersPtr FCodecParams;

    // Guarded by the pusher lock; the outputs are written only by the pusher's thread while
    // it holds it.
    std::map<QString, std::unique_ptr<TPushTarget>> FTargets;

    bool FStarted = false; // under the pusher lock
    // Under the pusher lock: the loop has seen its last output go and is ending; the next
    // PushStart joins it and builds a new pusher.
    bool FEnded = false;
    // Last, so the thread is joined before anything it uses goes.
    TWorker FWorker;
};
