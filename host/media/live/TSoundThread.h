// The two sound workers of a live push cycle: the microphone and the system sound, each an
// FFmpeg input whose decoded frames are queued whole for the target worker's mixer.
#pragma once

#include "AvHandles.h"
#include "LiveQueues.h"
#include "LiveSources.h"
#include "LiveThread.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

class TLivePusher;

class TSoundThread : public TThread {
public:
    // Creates the sample queue (3 s of the decoder's samples); the loop does it first.
    void MakeQueue();

    std::atomic<int32_t> FState{0}; // 0 made, 1 capturing, 3 ended or told to stop
    const AVInputFormat* FInputFormat = nullptr;
    AvInputContextPtr FFormatCtx;
    AvCodecContextPtr FCodecCtx; // its sample format, rate, layout and time base describe the queue
    const AVCodec* FCodec = nullptr;
    int32_t FStreamIndex = 0;
    AVStream* FStream = nullptr;
    int32_t FVolume; // kept as given; the mixer reads the pusher's own value
    std::unique_ptr<TSampleQueue> FSampleFifo;
    TLivePusher* FPusher;

protected:
    TSoundThread(uint32_t volume, TLivePusher* pusher, std::function<void()> loop)
        : TThread(std::move(loop)), FVolume(int32_t(volume)), FPusher(pusher) {}
    // Freed as the microphone or the system sound it is, never through this type.
    ~TSoundThread();
    // Reads, decodes and queues until told to stop; `checkBeforeDecode` ends the loop between
    // reading a packet and decoding it when a stop was asked meanwhile.
    void CaptureLoop(bool checkBeforeDecode);
    void RunLoop(const char* name, bool checkBeforeDecode);

private:
    int32_t TargetState() const;
};

class TMicThread : public TSoundThread {
public:
    // Opens the PulseAudio source `deviceName` (or the source table's address) at 44100 Hz;
    // raises LiveException(2) when it cannot.
    TMicThread(QString deviceName, uint32_t volume, TLivePusher* pusher);
    ~TMicThread();

    QString FDeviceName;

protected:
    void Execute();
};

class TCapThread : public TSoundThread {
public:
    // Opens the monitor of the default sink (or the source table's address); raises
    // LiveException(2) when it cannot.
    TCapThread(uint32_t volume, TLivePusher* pusher);
    ~TCapThread();

protected:
    void Execute();
};
