// The screen broadcast and the mirroring receiver as the lesson's begin and the more-tools
// dialog drive them: start, stop and whether they run. The engines live above the windows; the
// host's core sets them here, below both, so that a run without windows sets them too. A
// member left empty is the least behaviour: nothing starts, and nothing runs.
#pragma once

#include <QByteArray>

#include <array>
#include <functional>

// What a start of the receiver names: how it announces itself and the largest picture it asks
// for. The start-up adds the lesson controller's questions about a sender.
struct TMirrorStart {
    QByteArray Name;                    // at most 15 bytes
    std::array<unsigned char, 6> Mac{}; // all zeros when no adapter qualifies
    int MaxWidth = 0;
    int MaxHeight = 0;
};

struct TMediaControl {
    std::function<void()> BroadcastStart; // does nothing while a broadcast runs
    std::function<void()> BroadcastStop;
    std::function<bool()> IsBroadcasting;
    // Starts the single receiver unless one exists; the caller does not look at the result.
    std::function<void(const TMirrorStart&)> AirplayStart;
    std::function<bool()> AirplayIsRunning;
};

// Set by the start-up before the main window opens and cleared only once the threads that
// call through it have ended, so any thread may call through it in between.
inline TMediaControl MediaControl;
