// Where the live workers take their pictures and sound from: one entry per source, each an
// FFmpeg input format, an address and options. The owner may replace the table (tests put
// lavfi sources there); the workers open whatever it names with the same code.
#pragma once

#include "AvHandles.h"

#include <QString>

#include <string>
#include <utility>
#include <vector>

struct TLiveSource {
    std::string Format;  // FFmpeg input format ("x11grab", "pulse", "lavfi", "v4l2")
    std::string Address; // empty: the worker's own default (the display, the microphone's name)
    std::vector<std::pair<std::string, std::string>> Options;
};

struct TLiveSources {
    TLiveSource Screen;      // below 8.1: the whole X screen
    TLiveSource Microphone;  // a PulseAudio source named by the pusher's FMicName
    TLiveSource SystemSound; // the monitor of the default PulseAudio sink
};

// x11grab on $DISPLAY, pulse with the microphone's name at 44100 Hz, pulse "@DEFAULT_MONITOR@".
TLiveSources DefaultLiveSources();

// The texts a failing step raises, each with the code the caller gives (0: a plain
// TMediaException). In Open, "%d" takes FFmpeg's error code and "%s" the input's address.
struct TInputMessages {
    QString Open;
    QString Info;
    QString NoStream;
    QString NoCodec;
    QString OpenCodec;
};

// An opened input with the decoder of its best stream of one kind. The decoder context is
// the input's own: released with it.
struct TLiveInput {
    const AVInputFormat* InputFormat = nullptr;
    AvInputContextPtr FormatCtx;
    int StreamIndex = -1;
    AVStream* Stream = nullptr;
    AvCodecContextPtr CodecCtx;
    const AVCodec* Codec = nullptr;
};

// Moves an opened input into a capture worker's fields of the same names (FInputFormat,
// FFormatCtx, FStreamIndex, FStream, FCodecCtx, FCodec).
template <class Worker> void TakeLiveInput(Worker& worker, TLiveInput&& in) {
    worker.FInputFormat = in.InputFormat;
    worker.FFormatCtx = std::move(in.FormatCtx);
    worker.FStreamIndex = in.StreamIndex;
    worker.FStream = in.Stream;
    worker.FCodecCtx = std::move(in.CodecCtx);
    worker.FCodec = in.Codec;
}

// Opens `format` at `address` with the entry's options and `extra`, reads its stream
// information, finds its best stream of `kind` and opens that stream's decoder. Audio
// decoders count time in samples (time base 1/sample rate). Raises LiveException(code) with
// the step's message, or TMediaException when code is 0; nothing stays open after a raise.
TLiveInput OpenLiveInput(const TLiveSource& source, const std::string& address, AVMediaType kind,
                         const std::vector<std::pair<std::string, std::string>>& extra,
                         const TInputMessages& messages, int code);
