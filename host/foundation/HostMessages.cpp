#include "HostMessages.h"

#include <QCoreApplication>

#include <mutex>

namespace {

// Guards the target. Taken by SetMainWindowTarget on the UI thread and by every poster; held
// only across the (non-blocking) post, so clearing the target waits for no UI work.
std::mutex TargetLock;
QObject* Target = nullptr;

} // namespace

QEvent::Type THostMessageEvent::EventType() {
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

void SetMainWindowTarget(QObject* target) {
    std::lock_guard lock(TargetLock);
    Target = target;
}

void PostToMainWindow(unsigned message, quint64 wParam, qint64 lParam) {
    std::lock_guard lock(TargetLock);
    if (Target) QCoreApplication::postEvent(Target, new THostMessageEvent(message, wParam, lParam));
}
