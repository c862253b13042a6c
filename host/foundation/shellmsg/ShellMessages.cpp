#include "ShellMessages.h"

#include "ipc/Messaging.h"

using namespace omx::platform;

int SendToShell(int message, int wParam, int lParam) {
    return SendToShellWithin(message, wParam, lParam, ShellSendTimeoutMs);
}

int SendToShellWithin(int message, int wParam, int lParam, int timeoutMs) {
    // Only the title is matched: the class of the shell's window is not looked at.
    const WindowHandle shell = FindWindow(QString(), ShellMainWindow.Title());
    if (shell == 0) return -1;
    // The values travel as the 32-bit integers they are; the shell reads them back the same.
    LResult result = 0;
    if (!SendMessageTimeout(shell, unsigned(message), WParam(quint32(wParam)), LParam(lParam), timeoutMs,
                            &result))
        return 0;
    return int(result);
}
