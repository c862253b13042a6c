/*
 * Ties a QObject to the process's messaging layer: construction registers it for a handle,
 * destruction gives the handle back, and customEvent turns wake events into handler calls. Sends
 * are served from the thread's queue as a whole, while a posted message is fetched by handle, one
 * for each wake event.
 */
#include "AddressableWindow.h"

#include "IpcHub.h"
#include "IpcLog.h"

namespace omx::platform {

AddressableWindow::AddressableWindow(const QString& className, const QString& caption, Handler handler,
                                     QObject* parent)
    : QObject(parent), FClassName(className), FCaption(caption), FHandler(std::move(handler)) {
    QString error;
    // The name and caption must be set by now, because registration reads them back through the
    // window's getters.
    FHandle = detail::RegisterWindow(this, &error);
    if (FHandle == 0) qCWarning(lcIpc) << "window" << className << caption << "not addressable:" << error;
}

AddressableWindow::~AddressableWindow() {
    if (FHandle != 0) detail::UnregisterWindow(FHandle);
}

void AddressableWindow::SetCaption(const QString& caption) {
    FCaption = caption;
    if (FHandle != 0) detail::UpdateCaption(FHandle, caption);
}

LResult AddressableWindow::Dispatch(unsigned message, WParam wParam, LParam lParam, QString* failure) {
    if (!FHandler) return 0;
    try {
        return FHandler(message, wParam, lParam);
    } catch (const std::exception& e) {
        if (failure) *failure = QString::fromUtf8(e.what());
    } catch (...) {
        if (failure) *failure = QStringLiteral("unknown exception");
    }
    return 0;
}

void AddressableWindow::customEvent(QEvent* event) {
    if (event->type() == detail::SendWakeEvent()) {
        // Drains the sends queued for this thread, whichever of its windows they target, so a
        // later wake event may find nothing left.
        detail::ServeSends();
        return;
    }
    if (event->type() != detail::PostWakeEvent()) return QObject::customEvent(event);
    detail::PostedMessage posted;
    if (!detail::TakePost(FHandle, &posted)) return;
    QString failure;
    // The handler's result is dropped, since nobody waits for the answer to a post.
    Dispatch(posted.message, posted.wParam, posted.lParam, &failure);
    if (!failure.isEmpty())
        qCWarning(lcIpc) << "window" << FClassName << FCaption << "failed on posted message" << posted.message
                         << ":" << failure;
}

} // namespace omx::platform
