#include "MediaControl.h"

#include "TZkDisplay.h"
#include "Utils.h"

#include <algorithm>

void BroadcastStart() {
    if (MediaControl.BroadcastStart) MediaControl.BroadcastStart();
}

void BroadcastStop() {
    if (MediaControl.BroadcastStop) MediaControl.BroadcastStop();
}

bool IsBroadcasting() {
    return MediaControl.IsBroadcasting && MediaControl.IsBroadcasting();
}

void MirrorStart(const TMirrorStart& start) {
    if (MediaControl.AirplayStart) MediaControl.AirplayStart(start);
}

bool MirrorIsRunning() {
    return MediaControl.AirplayIsRunning && MediaControl.AirplayIsRunning();
}

QByteArray MirrorReceiverName(const QString& subject) {
    // The initials keep only ASCII, so the name needs no code page of its own.
    QByteArray name = "ZELKO_" + ToPinyinInitials(subject).toLatin1();
    if (name.size() >= 16) name.truncate(15);
    return name;
}

QSize MirrorMaxSize(const TDisplayMonitor& monitor) {
    return {std::min(monitor.MonitorRect.Width(), 3840), std::min(monitor.MonitorRect.Height(), 2160)};
}

TMirrorStart MirrorStartFor(const QString& subject, QSize maxSize) {
    TMirrorStart start;
    start.Name = MirrorReceiverName(subject);
    // GetLocalMac writes nothing when no adapter qualifies: the zeros stay.
    GetLocalMac(start.Mac.data());
    start.MaxWidth = maxSize.width();
    start.MaxHeight = maxSize.height();
    return start;
}
