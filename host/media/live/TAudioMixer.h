// The graph that mixes the microphone and the system sound at their volumes into frames of
// 1024 samples in the audio encoder's format: two buffer sources, a volume filter behind
// each, amix of two inputs, and a buffer sink.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
}

#include <string>

struct TAudioMixer {
    AVFilterContext* Source1 = nullptr; // "in0", the microphone
    float Volume1 = 0;                  // percent the graph was built with
    AVFilterContext* VolumeFilter1 = nullptr;
    AVFilterContext* Source2 = nullptr; // "in1", the system sound
    float Volume2 = 0;
    AVFilterContext* VolumeFilter2 = nullptr;
    AVFilterContext* Sink = nullptr; // "out"
    AVFilterGraph* Graph = nullptr;

    TAudioMixer() = default;
    ~TAudioMixer();
    TAudioMixer(const TAudioMixer&) = delete;
    TAudioMixer& operator=(const TAudioMixer&) = delete;
};

// "volume=" and the volume in percent / 100 with two decimals and a decimal point, whatever
// the process's locale ("volume=1.50" for 150).
std::string VolumeFilterText(float percent);

// Builds the graph into `mixer` (empty on entry). A decoder context whose channel layout is
// unset gets the default layout for its channel count, and keeps it. Raises TMediaException
// with the failing step's text; `mixer` then stays empty.
void BuildAudioMixer(TAudioMixer* mixer, AVCodecContext* micCtx, float micVolume, AVCodecContext* capCtx,
                     float capVolume, const AVCodecContext* encoder);
// Releases the graph of a filled record and leaves it empty.
void FreeAudioMixer(TAudioMixer* mixer);
