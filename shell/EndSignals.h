// SIGTERM, SIGINT and SIGHUP (a desktop session's end, a terminal's Ctrl+C or hang-up) end the
// shell as its tray menu's exit does: the signal only notes itself, and the handler runs in
// the message loop.
#pragma once

#include <QObject>

#include <functional>

// Installs the three signals' handlers for the rest of the process (a signal the process
// inherited as ignored stays ignored). `onEnd` runs on the
// thread of `owner` once per signal that arrives while no earlier one is being handled.
// Returns false, with the signals left as they were, when the notification channel cannot be
// made.
bool WatchEndSignals(QObject* owner, std::function<void()> onEnd);
