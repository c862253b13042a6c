// One mirroring sender's video: its H.264 decoder, the queue of Annex B access units waiting
// for the display, the picture size and the caption under which the display shows it. Every
// use happens under the receiver lock (VideoScreen), so a channel has no lock of its own.
#pragma once

#include "AvHandles.h"
#include "PacketQueue.h"
#include "ReceiverEvents.h"
#include "RtpH264Depacketizer.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// What a channel's scaler was made for: the decoded picture and the window's pixels.
struct TScaleShape {
    int srcW = 0;
    int srcH = 0;
    int srcFormat = -1;
    int dstW = 0;
    int dstH = 0;
    int dstFormat = -1;
    bool operator==(const TScaleShape&) const = default;
};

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
    // Turns one payload into access units on the queue; payloads whose lengths do not fit the
    // bytes given are dropped.
    void PushData(const uint8_t* data, int length, PayloadKind kind);
    void CloseDecoder();

    // The oldest queued access unit, or null; the caller owns it.
    std::unique_ptr<AccessUnit> TakeAccessUnit();
    // A unit the caller is done with: its buffer is filled again by a later payload, so a
    // running stream settles on a few buffers instead of one allocation per picture.
    void GiveBack(std::unique_ptr<AccessUnit> unit);
    int QueuedUnits() const { return FPacketQueue.Count(); }
    bool HasQueuedUnits() const { return !FPacketQueue.IsEmpty(); }

    // The open decoder, null when none; for what it was opened with.
    const AVCodecContext* Decoder() const { return FCodecCtx.get(); }
    // Whether a packet can go through the decoder now: it is open and has its picture.
    bool CanDecode() const { return FCodecCtx && FFrame; }
    // One packet to the decoder (null: the end of the stream); false when it refuses it.
    bool SendPacket(const AVPacket* packet);
    // The decoder's next picture into the channel's; false when it has none yet.
    bool ReceivePicture();
    // The last picture decoded, null when there is none with pixels.
    const AVFrame* Picture() const { return FFrame && FFrame->data[0] ? FFrame.get() : nullptr; }

    int FGotPicture = 0; // 1: a new picture to draw; 2: the last one again, on a new canvas
    int FWidth = 0;
    int FHeight = 0;
    QString FCaption;

    // The display's: the scaler that takes the decoded picture straight into the window's
    // pixels at the size shown, kept while what it was made for stays, and where the picture
    // was last drawn on the canvas.
    SwsContextPtr FScaler;
    TScaleShape FScaleShape;
    int FDrawnX = 0;
    int FDrawnY = 0;
    int FDrawnW = 0;
    int FDrawnH = 0;
    int FPresented = 0; // new pictures drawn (not those drawn again), for the diagnostics

private:
    static constexpr size_t kSpareUnits = 4;

    std::unique_ptr<AccessUnit> FreshUnit();
    void Queue(std::unique_ptr<AccessUnit> unit);
    void Queue(std::span<const uint8_t> bytes);
    bool OpenWith(const uint8_t* config, size_t length);

    PacketQueue<AccessUnit> FPacketQueue;
    const AVCodec* FCodec = nullptr; // FFmpeg's descriptor, not ours
    AvCodecContextPtr FCodecCtx;
    AvFramePtr FFrame;
    std::unique_ptr<RtpH264Depacketizer> FDepayloader;
    std::vector<uint8_t> FConfig;         // the open decoder's configuration
    std::vector<uint8_t> FPreviousConfig; // held whole, whatever its size
    std::vector<std::unique_ptr<AccessUnit>> FSpareUnits;
};
