// The process's side of the session messaging: its registered windows, its endpoint socket
// and the one I/O thread that reads every connection. Internal to the messaging library;
// programs use Messaging.h and AddressableWindow.h.
#pragma once

#include "IpcTypes.h"

#include <QEvent>
#include <QString>

namespace omx::platform {

class AddressableWindow;

namespace detail {

// What a send asks of the owner of the window: run the handler, or one window operation.
enum class Op : quint32 { Message = 0, IsVisible = 1, Show = 2, Hide = 3, Rect = 4 };

struct CallResult {
    bool ok = false;
    qint64 v[4] = {};
};

// Wake-ups for a window's owner thread. They carry no data: the messages wait in the hub's
// own locked queues, so every hand-over between threads goes through one of our mutexes.
QEvent::Type SendWakeEvent(); // serve the sends queued for this thread
QEvent::Type PostWakeEvent(); // run the oldest message posted to this window

struct PostedMessage {
    unsigned message = 0;
    WParam wParam = 0;
    LParam lParam = 0;
};

WindowHandle RegisterWindow(AddressableWindow* window, QString* error);
void UnregisterWindow(WindowHandle handle);
void UpdateCaption(WindowHandle handle, const QString& caption);
// On the owner's thread, for the wake-ups above.
void ServeSends();
bool TakePost(WindowHandle handle, PostedMessage* out);

WindowHandle FindWindow(const QString& className, const QString& caption);
// timeoutMs < 0 waits as long as the peer lives.
CallResult Call(WindowHandle handle, Op op, unsigned message, WParam wParam, LParam lParam, int timeoutMs);
bool Post(WindowHandle handle, unsigned message, WParam wParam, LParam lParam);
int Broadcast(unsigned message, WParam wParam, LParam lParam);
bool IsWindow(WindowHandle handle);

} // namespace detail
} // namespace omx::platform
