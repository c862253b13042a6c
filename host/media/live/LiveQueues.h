// The queues between the capture workers and the target worker: pictures as whole YUV 4:2:0
// pictures of one size, sound as whole decoded frames. A full queue drops what comes; the
// writer never waits. One writer and one reader per queue.
#pragma once

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/fifo.h>
#include <libavutil/frame.h>
}

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

// Bytes of one YUV 4:2:0 picture of an even width and height: Y, then U, then V, rows packed.
size_t PictureBytes(int width, int height);

class TFrameQueue {
public:
    // Pictures of width x height (even) in at most `capacity` bytes.
    TFrameQueue(int width, int height, size_t capacity);
    ~TFrameQueue();
    TFrameQueue(const TFrameQueue&) = delete;
    TFrameQueue& operator=(const TFrameQueue&) = delete;

    // Appends the planes of a YUV 4:2:0 frame of the queue's size, whole; false (dropped)
    // when it does not fit.
    bool Write(const AVFrame* yuv);
    // Appends a packed picture of PictureBytes bytes, whole, or drops it.
    bool WritePacked(const uint8_t* picture);
    // Takes the oldest picture into `picture` (PictureBytes bytes); false when none is queued.
    bool Read(uint8_t* picture);
    size_t Size() const; // bytes queued
    size_t Picture() const { return FPicture; }

private:
    int FWidth;
    int FHeight;
    size_t FPicture;
    // Guards FFifo. Taken by the screen worker for the writes of one picture and by the target
    // worker for the read of one; nothing else is called and nothing waited for while held.
    mutable std::mutex FFrameLock;
    AVFifo* FFifo = nullptr;
};

class TSampleQueue {
public:
    TSampleQueue(AVSampleFormat format, int channels, int capacity);
    ~TSampleQueue();
    TSampleQueue(const TSampleQueue&) = delete;
    TSampleQueue& operator=(const TSampleQueue&) = delete;

    // Appends the frame's samples whole, or drops the frame when they do not fit.
    bool Write(const AVFrame* frame);
    // Moves `samples` samples per channel into `frame`'s planes; false when fewer are queued.
    bool Read(AVFrame* frame, int samples);
    int Size() const; // samples per channel queued

private:
    // Guards FFifo, like the frame queue's lock: one frame written, or one block read, per hold.
    mutable std::mutex FSampleLock;
    AVAudioFifo* FFifo = nullptr;
};
