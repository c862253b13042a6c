// The live push: cycles of four workers (target, screen, microphone, system sound) that
// capture, mix, encode and send the teacher's screen and sound to a stream URL and a file.
// The owner fills the fields, sets FOnStatus, starts the thread and asks for a stop by
// writing 3 into FState or by terminating it; reports run on the UI thread.
#pragma once

#include "LiveSources.h"
#include "LiveThread.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class TTargetThread;
class TScrThread;
class TMicThread;
class TCapThread;

// A status report: 1 "OK", 0 "STOP", -1 or -2 with the failure's message.
using TLiveStatusProc = std::function<void(int32_t code, const QString& text)>;

class TLivePusher : public TThread {
public:
    TLivePusher();
    ~TLivePusher();

    // 0 a cycle starts, 1 all four workers run, 2 the cycle ended, 3 stop asked by the owner.
    std::atomic<int32_t> FState{0};
    TLiveStatusProc FOnStatus;
    float FOsVersion;    // 8.1 or more: the screen comes from the shared desktop capture
    QString FDeviceName; // the monitor for the desktop capture; empty: the one at the origin
    QString FUrl;        // rtmp..., http... (FLV) or rtsp...; empty: no live output
    QString FOutputFile; // the file's name chooses its container; empty: no file
    int32_t FWidth = 1280;
    int32_t FHeight = 720;
    int32_t FFrameRate = 25;
    int32_t FGopSize = 50;
    QString FMicName; // the PulseAudio source of the microphone
    // Read again by the mixer while a cycle runs: the owner may change them at any time.
    std::atomic<uint32_t> FMicVolume{100};
    std::atomic<uint32_t> FSysVolume{100};
    TLiveSources FSources = DefaultLiveSources();

    // The workers of the current cycle, owned by it; null outside a cycle. Written only by
    // the pusher's thread while no worker thread runs.
    std::unique_ptr<TTargetThread> FTargetThread;
    std::unique_ptr<TScrThread> FScrThread;
    std::unique_ptr<TMicThread> FMicThread;
    std::unique_ptr<TCapThread> FCapThread;
    // av_gettime() at the start of the current cycle: the screen worker paces from it.
    std::atomic<int64_t> FStartTime{0};

protected:
    void Execute();

private:
    void Run();
    void Report(int32_t code, const QString& text);
    void EndCycle();
};
