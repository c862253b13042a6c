// What every starter of the mirroring receiver hands it: the lesson controller's two
// questions about a sender and the primary monitor's size in physical pixels. The group-screen
// server's start, the lesson begin and the mirroring switch all start it through here.
#pragma once

#include <QString>

#include <functional>

class TMirrorReceiverControl;

struct TMirrorHost {
    // The host's receiver; null starts nothing.
    TMirrorReceiverControl* receiver = nullptr;
    // TDmMain::IsMirrorSenderAllowed and TDmMain::GetMirrorSenderName. They run on the
    // receiver's threads: they may take the model lock briefly and nothing else.
    std::function<bool(const QString& sender)> allow;
    std::function<QString(const QString& sender)> getName;
    int screenWidth = 0;
    int screenHeight = 0;
};

// Starts host.receiver, when it does not run, as `name` cut to its first 15 characters, with this
// machine's hardware address (GetLocalMac) and the screen capped at 3840 x 2160. Throws
// TMediaException when the receiver cannot start. Any thread.
void MirrorReceiverStart(const QString& name, const TMirrorHost& host);
