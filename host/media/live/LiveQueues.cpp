/*
 * Implements two bounded queues over FFmpeg's FIFOs, one counting bytes for pictures and one
 * counting samples for sound. Each operation takes the queue's lock, compares the room or the fill
 * with what it needs, and then moves the whole unit or returns false. That check before any
 * copying is what keeps partial pictures and partial frames out of the queues.
 */
#include "LiveQueues.h"

#include <new>

size_t PictureBytes(int width, int height) {
    // Widened before multiplying, so large sizes do not overflow int. For 1920 x 1080 luma is
    // 2073600 bytes and the two chroma planes add 1036800, giving 3110400.
    const size_t luma = size_t(width) * size_t(height);
    return luma + luma / 2;
}

TFrameQueue::TFrameQueue(int width, int height, size_t capacity)
    : FWidth(width), FHeight(height), FPicture(PictureBytes(width, height)) {
    // Elements of one byte make every count a byte count, and flags of 0 keep the FIFO from
    // growing. A capacity below one picture would make every write fail.
    FFifo = av_fifo_alloc2(capacity, 1, 0);
    if (!FFifo) throw std::bad_alloc();
}

TFrameQueue::~TFrameQueue() {
    av_fifo_freep2(&FFifo);
}

bool TFrameQueue::Write(const AVFrame* yuv) {
    std::lock_guard guard(FFrameLock);
    // Room for the whole picture is checked before the first row, as the row writes below do not
    // test their results.
    if (av_fifo_can_write(FFifo) < FPicture) return false;
    // Rows are copied one at a time because linesize may include padding. The sizes must be even:
    // at 3 x 3 the rows would add up to 11 bytes against an FPicture of 13, and every later
    // picture would be read shifted.
    const int widths[3] = {FWidth, FWidth / 2, FWidth / 2};
    const int heights[3] = {FHeight, FHeight / 2, FHeight / 2};
    for (int plane = 0; plane < 3; ++plane)
        for (int row = 0; row < heights[plane]; ++row)
            av_fifo_write(FFifo, yuv->data[plane] + ptrdiff_t(row) * yuv->linesize[plane],
                          size_t(widths[plane]));
    return true;
}

bool TFrameQueue::WritePacked(const uint8_t* picture) {
    std::lock_guard guard(FFrameLock);
    if (av_fifo_can_write(FFifo) < FPicture) return false;
    av_fifo_write(FFifo, picture, FPicture);
    return true;
}

bool TFrameQueue::Read(uint8_t* picture) {
    std::lock_guard guard(FFrameLock);
    if (av_fifo_can_read(FFifo) < FPicture) return false;
    return av_fifo_read(FFifo, picture, FPicture) >= 0;
}

size_t TFrameQueue::Size() const {
    std::lock_guard guard(FFrameLock);
    return av_fifo_can_read(FFifo);
}

TSampleQueue::TSampleQueue(AVSampleFormat format, int channels, int capacity) {
    FFifo = av_audio_fifo_alloc(format, channels, capacity);
    if (!FFifo) throw std::bad_alloc();
}

TSampleQueue::~TSampleQueue() {
    av_audio_fifo_free(FFifo);
}

bool TSampleQueue::Write(const AVFrame* frame) {
    std::lock_guard guard(FSampleLock);
    // av_audio_fifo_write enlarges a FIFO that is too small, so this test is what holds the queue
    // to its capacity.
    if (av_audio_fifo_space(FFifo) < frame->nb_samples) return false;
    return av_audio_fifo_write(FFifo, reinterpret_cast<void**>(const_cast<uint8_t**>(frame->extended_data)),
                               frame->nb_samples) == frame->nb_samples;
}

bool TSampleQueue::Read(AVFrame* frame, int samples) {
    std::lock_guard guard(FSampleLock);
    // av_audio_fifo_read would hand out whatever is there, so a short queue is refused first and
    // keeps its samples. The frame must already have buffers for `samples`; its nb_samples is not
    // set here.
    if (av_audio_fifo_size(FFifo) < samples) return false;
    return av_audio_fifo_read(FFifo, reinterpret_cast<void**>(frame->extended_data), samples) == samples;
}

int TSampleQueue::Size() const {
    std::lock_guard guard(FSampleLock);
    return av_audio_fifo_size(FFifo);
}
