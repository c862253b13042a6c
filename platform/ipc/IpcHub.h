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

// A posted message on its way to the window's Qt event queue.
class PostedMessageEvent : public QEvent {
public:
    static QEvent::Type EventType();
    PostedMessageEvent(unsigned message, WParam wParam, LParam lParam)
        : QEvent(EventType()), message(message), wParam(wParam), lParam(lParam) {}
    const unsigned message;
    const WParam wParam;
    const LParam lParam;
};

WindowHandle RegisterWindow(AddressableWindow* window, QString* error);
void UnregisterWindow(WindowHandle handle);
void UpdateCaption(WindowHandle handle, const QString& caption);

WindowHandle FindWindow(const QString& className, const QString& caption);
// timeoutMs < 0 waits as long as the peer lives.
CallResult Call(WindowHandle handle, Op op, unsigned message, WParam wParam, LParam lParam, int timeoutMs);
bool Post(WindowHandle handle, unsigned message, WParam wParam, LParam lParam);
int Broadcast(unsigned message, WParam wParam, LParam lParam);
bool IsWindow(WindowHandle handle);

} // namespace detail
} // namespace omx::platform
