// The host's sender to the shell's main window (found by its caption alone). The messages
// and their values are in SharedNames.h.
#pragma once

#include "SharedNames.h"

// How long the host waits for the shell's answer. Nobody uses the answer, and a shell that
// stops answering must not freeze the host's UI thread.
inline constexpr int ShellSendTimeoutMs = 5000;

// Sends the message to the shell's main window, looked up anew on every call, and returns its
// answer; -1 when no shell window exists (no error: the host runs the same without it), 0
// when the shell fails or does not answer within ShellSendTimeoutMs.
int SendToShell(int message, int wParam, int lParam);

// The same with the wait given in milliseconds.
int SendToShellWithin(int message, int wParam, int lParam, int timeoutMs);
