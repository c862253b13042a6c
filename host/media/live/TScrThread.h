// The screen worker of a live push cycle: grabs the screen (x11grab below version 8.1, the
// shared desktop capture from 8.1), converts every picture to YUV 4:2:0 at the push's size
// and queues it whole for the target worker.
#pragma once

#include "AvHandles.h"
#include "AvScaler.h"
#include "LiveQueues.h"
#include "LiveThread.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

class TLivePusher;

class TScrThread : public TThread {
public:
    // Opens the source on the caller's thread; raises LiveException(2) when it cannot be
    // opened, TMediaException("初始化Dxgi失败2") when the desktop capture cannot be made.
    TScrThread(const QString& deviceName, float osVersion, int32_t width, int32_t height, int32_t frameRate,
               TLivePusher* pusher);
    ~TScrThread();

    // Creates the frame queue; the loop does it first, a test standing in for the loop too.
    void MakeQueue();

    float FOsVersion;
    std::atomic<int32_t> FState{0}; // 0 made, 1 capturing, 3 ended or told to stop
    int32_t FWidth;                 // even
    int32_t FHeight;                // even
    int32_t FFrameRate;
    const AVInputFormat* FInputFormat = nullptr;
    AvInputContextPtr FFormatCtx; // null on the desktop-capture way
    AvCodecContextPtr FCodecCtx;
    const AVCodec* FCodec = nullptr;
    int32_t FStreamIndex = 0;
    AVStream* FStream = nullptr;
    AvScaler FScaler; // follows the grabbed size
    std::unique_ptr<TFrameQueue> FFrameFifo;
    QString FDeviceName;
    TLivePusher* FPusher;

protected:
    void Execute();

private:
    void GrabLoop();
    bool UseDesktopCapture() const;
    int32_t TargetState() const;
    void Pace(int64_t count) const;
};
