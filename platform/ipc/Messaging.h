// Window messages across the programs of one session: find a window by class and caption,
// send (wait for the handler's result), post (return at once), broadcast, and the few window
// operations the programs do on each other's windows. Callable from any thread.
#pragma once

#include "IpcTypes.h"

#include <QRect>
#include <QString>

namespace omx::platform {

// The first live window of the session (own process first) whose class and caption equal
// the given ones, ASCII case-insensitive; a null QString matches anything. 0 when none.
WindowHandle FindWindow(const QString& className, const QString& caption);

// Runs the window's handler on its owner's thread and returns its result; 0 when the
// window or its process is gone or the peer fails (*ok says which, when given). While the
// calling thread waits it still serves messages sent to its own windows.
LResult SendMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam, bool* ok = nullptr);

// As SendMessage, but gives up after `timeoutMs`; a reply that comes later is discarded.
// False on a failure or a time-out, *result untouched then.
bool SendMessageTimeout(WindowHandle window, unsigned message, WParam wParam, LParam lParam, int timeoutMs,
                        LResult* result);

// Queues the message for the window and returns at once. Messages posted by one sender to
// one window arrive in the order they were posted. False when the window cannot be reached.
bool PostMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam);

// Posts the message to every window of the session; the number of windows it reached. The
// posts are handed over before this returns, so the caller may exit right after.
int BroadcastMessage(unsigned message, WParam wParam, LParam lParam);

bool IsWindow(WindowHandle window);
bool IsWindowVisible(WindowHandle window);
// Shows or hides the window on its owner's thread; false when it cannot be reached.
bool ShowWindow(WindowHandle window, bool show);
// The window's frame in physical pixels of the virtual desktop.
bool GetWindowRect(WindowHandle window, QRect* rect);

} // namespace omx::platform
