// The calls of the screen broadcast and the mirroring receiver (TMediaControl.h) as the
// lesson's begin and the more-tools dialog make them, and what a start of the receiver names.
#pragma once

#include "TMediaControl.h"

#include <QByteArray>
#include <QSize>
#include <QString>

struct TDisplayMonitor;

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
