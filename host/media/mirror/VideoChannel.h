// One mirroring sender's video: its H.264 decoder, the queue of Annex B access units waiting
// for the display, the picture size and the caption under which the display shows it. Every
// use happens under the receiver lock (VideoScreen), so a channel has no lock of its own.
#pragma once

#include "AvHandles.h"
#include "PacketQueue.h"
#include "RtpH264Depacketizer.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// An element of the channel's queue: one access unit in Annex B form.
struct AccessUnit {
    std::vector<uint8_t> bytes;
};

class VideoChannel {
public:
    static constexpr int kQueueMax = 10;

    VideoChannel();
    ~VideoChannel();
    VideoChannel(const VideoChannel&) = delete;
    VideoChannel& operator=(const VideoChannel&) = delete;

    // Sets up or replaces the decoder for a codec configuration (Annex B parameter sets or a
    // decoder configuration record; length 0: none). The same configuration keeps the open
    // decoder; one the decoder refuses falls back to the previous one. Throws TMediaException
    // "Failed to initialize decoder\n" when neither opens.
    void InitDecoder(const uint8_t* config, int length);
    // Turns one payload of a kind (MIRROR_KIND_*) into access units on the queue; payloads
    // whose lengths do not fit the bytes given, and other kinds, are dropped.
    void PushData(const uint8_t* data, int length, int kind);
    void CloseDecoder();

    // The oldest queued access unit, or null; the caller owns it.
    std::unique_ptr<AccessUnit> TakeAccessUnit();

    PacketQueue<AccessUnit> packetQueue;
    const AVCodec* codec = nullptr; // FFmpeg's descriptor, not ours
    AvCodecContextPtr pCodecCtx;
    AvFramePtr frame;
    int gotPicture = 0;
    std::unique_ptr<RtpH264Depacketizer> depayloader;
    int Width = 0;
    int Height = 0;
    QString caption;

    // The display's: the picture scaled to its tile (YUV 4:2:0, its own buffer), the scaler
    // kept while the sizes stay, and where the picture was last drawn on the canvas.
    AvFramePtr scaled;
    AvBufferPtr scaledBuffer;
    int scaledW = 0;
    int scaledH = 0;
    SwsContext* scaler = nullptr; // freed with the channel
    int drawnX = 0;
    int drawnY = 0;
    int drawnW = 0;
    int drawnH = 0;
    int presented = 0; // pictures written to the canvas, for the diagnostics

private:
    void Queue(std::vector<uint8_t> bytes);
    bool OpenWith(const uint8_t* config, size_t length);

    std::vector<uint8_t> FConfig;         // the open decoder's configuration
    std::vector<uint8_t> FPreviousConfig; // held whole, whatever its size
};
