// The capture half of the screen broadcast: FFmpeg's x11grab of the whole X screen through the
// screen-encode loop (decoded, scaled to the broadcast size, encoded once to H.264) on its own
// thread. Each encoded picture waits, without its leading four-byte start code, in a queue of
// at most 10 for the broadcast server, which a frame-ready notification wakes after every pass
// that encoded.
#pragma once

#include "AvWorker.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class AvScreenEncoder;
class AvX11GrabSource;

class TScreenThread {
public:
    static constexpr size_t MaxQueued = 10;

    // Opens the screen and the encoder on the calling thread, then starts capturing. Raises
    // TMediaException with the failed step's fixed text; nothing keeps running then.
    // The caller owns the capture: freeing it ends the loop and joins its thread.
    static std::unique_ptr<TScreenThread> Create(int width, int height, int gopSize);
    ~TScreenThread();

    // The front picture; its bytes stay valid until PopFrame. False, with null and 0, when
    // the queue is empty. Consumer side only.
    bool PeekFrame(const uint8_t** data, size_t* size);
    void PopFrame();
    size_t QueuedCount();
    // Replaces the notification; an empty callable removes it. The notification runs on the
    // capture thread under the queue lock, so it must not call back into this object.
    void SetFrameReadyHandler(std::function<void()> handler);
    // Ends the loop after its current pass, without waiting for it; freeing the object joins.
    void Terminate();
    // The loop has ended (freeing the object then joins at once).
    bool Done() const { return FWorker.Done(); }

    // Capture loops still running in this process, and captures made but never started (a
    // test's view of "nothing left running").
    static int LiveCount();

private:
    TScreenThread(int width, int height, int gopSize);
    void Execute();

    int FWidth;
    int FHeight;
    int FGopSize;
    std::unique_ptr<AvX11GrabSource> FSource;
    std::unique_ptr<AvScreenEncoder> FEncoder;

    // Guards FQueue and FFrameReady. Taken by the capture thread for the size test, the append
    // and the notification's call, and by the consumer for a peek, a pop or a new handler.
    // Never held while reading, decoding, encoding or copying a picture's bytes; the
    // notification called under it must not take it again.
    std::mutex FLock;
    std::deque<std::vector<uint8_t>> FQueue; // oldest first
    std::function<void()> FFrameReady;

    // Last, so the thread is joined before anything it uses goes.
    TWorker FWorker;
};
