// The target worker of a live push cycle: its construction opens the live output (FLV over
// RTMP or HTTP, or RTSP) and the file output with their H.264 and AAC encoders and writes
// their headers; its thread encodes the queued pictures and the mixed sound and writes them
// interleaved to both, then the trailers.
#pragma once

#include "AvHandles.h"
#include "LiveThread.h"
#include "TAudioMixer.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/bsf.h>
}

class TLivePusher;

struct AvBsfDeleter {
    void operator()(AVBSFContext* c) const { av_bsf_free(&c); }
};
using AvBsfContextPtr = std::unique_ptr<AVBSFContext, AvBsfDeleter>;

// One output: its muxer, and one audio and one video stream each with its own encoder.
struct TLiveOutput {
    AvOutputContextPtr FormatCtx;
    const AVOutputFormat* OutputFormat = nullptr;
    AVStream* AudioStream = nullptr;
    AvCodecContextPtr AudioCodecCtx;
    const AVCodec* AudioCodec = nullptr;
    AVStream* VideoStream = nullptr;
    AvCodecContextPtr VideoCodecCtx;
    const AVCodec* VideoCodec = nullptr;
    bool HeaderWritten = false;
    bool TrailerWritten = false;
    bool WriteFailed = false; // a write failed: the output gets no trailer
};

// Whether the live output's watchdog cuts a call off: armed at `lastWrite` (0 = disarmed),
// more than `limitMs` ago at clock reading `now`, or the 32-bit clock wrapped meanwhile.
bool LiveWatchdogExpired(int64_t lastWrite, uint32_t now, int64_t limitMs = 10000);

class TTargetThread : public TThread {
public:
    // Sets both outputs up on the caller's thread. Raises LiveException(1) when an output
    // cannot be opened, TMediaException when an encoder cannot; nothing stays open then.
    TTargetThread(const QString& url, const QString& outputFile, int32_t width, int32_t height,
                  int32_t frameRate, int32_t gopSize, TLivePusher* pusher);
    ~TTargetThread();

    // FFmpeg's interrupt callback of the live output; the opaque pointer is the worker.
    static int InterruptCallback(void* opaque);

    // 0 made, 1 encoding, 2 gave up (no picture for about 10 s), 3 ended or told to stop.
    std::atomic<int32_t> FState{0};
    std::string FUrl;
    std::string FOutputFile;
    int32_t FWidth;
    int32_t FHeight;
    int32_t FFrameRate;
    int32_t FGopSize;
    std::atomic<int64_t> FLastWriteTime{0}; // timeGetTime() before a live write; 0 disarmed
    int32_t FVideoIndex = 1;
    int32_t FAudioIndex = 0;
    TLiveOutput FLive; // FUrl's output; no FormatCtx without one
    TLiveOutput FFile; // FOutputFile's output
    std::unique_ptr<TAudioMixer> FMixer;
    AvBsfContextPtr FAdtsFilter;
    TLivePusher* FPusher;

    // The output whose encoders and streams serve as reference: the live one when there is
    // a URL, else the file.
    const TLiveOutput& Reference() const { return FUrl.empty() ? FFile : FLive; }

protected:
    void Execute();

private:
    void OpenLive();
    void OpenFile();
    void AddStreams(TLiveOutput& out);
    void EncodeLoop();
    bool IsRunning() const;
    bool VideoStep(AVFrame* picture, uint8_t* buffer, int64_t* frameCounter, int64_t* videoClock);
    void MixStep(int64_t* audioFrameCounter, int64_t* audioClock, uint32_t* lastBuild);
    bool WritePacket(TLiveOutput& out, AVPacket* packet, AVRational from, bool live);
    // Writes the trailers due and ends in state 3.
    void Finish();

    std::atomic<bool> FFinishing{false}; // trailers being written: a stop no longer interrupts
    int64_t FMicPts = 0;                 // samples pushed into the current mixer, per source
    int64_t FCapPts = 0;
};
