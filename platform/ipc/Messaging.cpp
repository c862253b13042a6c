/*
 * Turns the public messaging functions into calls on the process's hub and unpacks what comes
 * back. Sends and window operations share one call path, told apart by an operation code and a
 * time limit, and return a success flag with up to four numbers. Posts and broadcasts bypass that
 * path because they have no result to wait for.
 */
#include "Messaging.h"

#include "IpcHub.h"

namespace omx::platform {

using detail::Op;

WindowHandle FindWindow(const QString& className, const QString& caption) {
    return detail::FindWindow(className, caption);
}

LResult SendMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam, bool* ok) {
    const detail::CallResult r = detail::Call(window, Op::Message, message, wParam, lParam, -1);
    if (ok) *ok = r.ok;
    // A handler may itself return 0, so only `ok` separates that from a failure.
    return r.ok ? r.v[0] : 0;
}

bool SendMessageTimeout(WindowHandle window, unsigned message, WParam wParam, LParam lParam, int timeoutMs,
                        LResult* result) {
    // A negative limit means an unlimited wait to Call, so it is raised to 0: -5 becomes 0 rather
    // than waiting for the peer's lifetime.
    const detail::CallResult r =
        detail::Call(window, Op::Message, message, wParam, lParam, qMax(0, timeoutMs));
    if (r.ok && result) *result = r.v[0];
    return r.ok;
}

bool PostMessage(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    return detail::Post(window, message, wParam, lParam);
}

int BroadcastMessage(unsigned message, WParam wParam, LParam lParam) {
    return detail::Broadcast(message, wParam, lParam);
}

bool IsWindow(WindowHandle window) {
    return detail::IsWindow(window);
}

// Window operations wait a bounded time: a hung owner must not freeze the asker.
constexpr int WindowOpTimeoutMs = 2000;

bool IsWindowVisible(WindowHandle window) {
    const detail::CallResult r = detail::Call(window, Op::IsVisible, 0, 0, 0, WindowOpTimeoutMs);
    // False also covers a window that is gone or an owner that did not answer within the limit.
    return r.ok && r.v[0] != 0;
}

bool ShowWindow(WindowHandle window, bool show) {
    return detail::Call(window, show ? Op::Show : Op::Hide, 0, 0, 0, WindowOpTimeoutMs).ok;
}

bool GetWindowRect(WindowHandle window, QRect* rect) {
    const detail::CallResult r = detail::Call(window, Op::Rect, 0, 0, 0, WindowOpTimeoutMs);
    // The values are x, y, width and height, not two corners: 10, 20, 300, 200 spans x from 10 to
    // 309.
    if (r.ok && rect) *rect = QRect(int(r.v[0]), int(r.v[1]), int(r.v[2]), int(r.v[3]));
    return r.ok;
}

} // namespace omx::platform
