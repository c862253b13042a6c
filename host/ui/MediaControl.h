// The screen broadcast and the mirroring receiver as the lesson's begin and the more-tools
// dialog drive them: start, stop and whether they run. The engines live above this layer;
// the start-up wires them here. A member left empty is the least behaviour: nothing starts,
// and nothing runs.
#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include <array>
#include <functional>

struct TDisplayMonitor;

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

// The calls, each doing nothing (or answering false) while its member is empty.
void BroadcastStart();
void BroadcastStop();
bool IsBroadcasting();
// Named apart from the receiver's own AirplayStart and AirplayIsRunning, which these reach.
void MirrorStart(const TMirrorStart& start);
bool MirrorIsRunning();

// The receiver's name for a course's subject: "ZELKO_" and the subject's pinyin initials
// (letters, digits and '_' kept), cut to 15 bytes.
QByteArray MirrorReceiverName(const QString& subject);
// The largest picture the receiver asks for: the monitor's whole size in physical pixels, at
// most 3840 x 2160.
QSize MirrorMaxSize(const TDisplayMonitor& monitor);
// A start for the course's subject: the name, the hardware address (all zeros when no adapter
// qualifies) and the size (MirrorMaxSize).
TMirrorStart MirrorStartFor(const QString& subject, QSize maxSize);
