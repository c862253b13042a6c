// The table of the handheld's windows: each window number's entry (TWinEntry.h), with the
// defaults filled in, and the window-state records it keeps up to date for the dialogs
// (RefreshWinStat and WinStatEnter, FormRegistry.h).
#pragma once

#include "TWinEntry.h"

// The entry of a window number, with the defaults filled in; null outside 0 to 16. UI thread.
const TWinEntry* WinEntryOf(qint32 win);

// Puts another entry in a window's place (its defaults filled in) and returns the one it
// replaced: a stand-in dialog for tests and benchmarks. UI thread.
TWinEntry ReplaceWinEntry(qint32 win, TWinEntry entry);
