// A camera shown in a window of its own ("摄像头监控") at the place and size its creator gives,
// the picture at its own size at the window's top-left corner. OpenCamera sets the input up.
#pragma once

#include "AvHandles.h"
#include "LiveThread.h"
#include "TRect.h"

#include <atomic>
#include <string>

class TCameraThread : public TThread {
public:
    TCameraThread() : TThread([this] { Execute(); }) {}
    ~TCameraThread();

    AvInputContextPtr FFormatCtx;        // the camera input, owned
    AVCodecContext* FCodecCtx = nullptr; // its opened video decoder; not owned by the thread
    TRect FViewRect;
    std::atomic<bool> FRunning{false};

    // The decoder OpenCamera made; FCodecCtx points at it.
    AvCodecContextPtr FCodecOwner;
    int FStreamIndex = -1;

protected:
    void Execute();
};

// Opens `format` at `address` ("v4l2", "/dev/videoN" on a PC) at the size and rate given,
// finds its video stream and opens the decoder into `camera`. Raises TMediaException with
// "Couldn't open input stream: %d \"<address>\"" and the other set-up messages.
void OpenCamera(TCameraThread& camera, const std::string& format, const std::string& address, int width,
                int height, int frameRate);
