// The mirroring receiver's entry points for the rest of the host. The receiver is started
// once and runs until the process ends; every argument of a start while it runs is ignored.
#pragma once

#include "VideoScreen.h"

#include <QString>
#include <QStringList>

#include <cstdint>

// Starts the receiver when none runs: `name` (at most 55 bytes are announced), the 6-byte
// hardware address, the largest picture area (the services get it unchanged, the display
// rounds each down to even) and the host's two questions about a sender. Returns once the
// services listen and the display has started (or failed to: see AirplayStartProblems).
// Throws TMediaException ("init plist failed", or the announcement's failure) and then runs
// nothing; a later call tries again. Any thread; concurrent calls are serialised.
void AirplayStart(const char* name, const uint8_t mac[6], int maxWidth, int maxHeight,
                  TMirrorAllowEvent allow, TMirrorNameEvent getName);
// True while a receiver runs. No lock; any thread.
bool AirplayIsRunning();
// What did not come up when the running receiver started (a port in use, an announcement the
// system refused, the display): one line each, empty when all did. Any thread.
QStringList AirplayStartProblems();
// Ends the running receiver (at process end, so that no receiver thread outlives the host's
// objects): services, announcements, display and audio. Never on a receiver thread.
void AirplayShutdown();
