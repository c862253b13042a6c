#include "AddressableWindow.h"

#include "IpcHub.h"
#include "IpcLog.h"

namespace omx::platform {

AddressableWindow::AddressableWindow(const QString& className, const QString& caption, Handler handler,
                                     QObject* parent)
    : QObject(parent), className_(className), caption_(caption), handler_(std::move(handler)) {
    QString error;
    handle_ = detail::RegisterWindow(this, &error);
    if (handle_ == 0) qCWarning(lcIpc) << "window" << className << caption << "not addressable:" << error;
}

AddressableWindow::~AddressableWindow() {
    if (handle_ != 0) detail::UnregisterWindow(handle_);
}

void AddressableWindow::SetCaption(const QString& caption) {
    caption_ = caption;
    if (handle_ != 0) detail::UpdateCaption(handle_, caption);
}

LResult AddressableWindow::Dispatch(unsigned message, WParam wParam, LParam lParam, QString* failure) {
    if (!handler_) return 0;
    try {
        return handler_(message, wParam, lParam);
    } catch (const std::exception& e) {
        if (failure) *failure = QString::fromUtf8(e.what());
    } catch (...) {
        if (failure) *failure = QStringLiteral("unknown exception");
    }
    return 0;
}

void AddressableWindow::customEvent(QEvent* event) {
    if (event->type() == detail::SendWakeEvent()) {
        detail::ServeSends();
        return;
    }
    if (event->type() != detail::PostWakeEvent()) return QObject::customEvent(event);
    detail::PostedMessage posted;
    if (!detail::TakePost(handle_, &posted)) return;
    QString failure;
    Dispatch(posted.message, posted.wParam, posted.lParam, &failure);
    if (!failure.isEmpty())
        qCWarning(lcIpc) << "window" << className_ << caption_ << "failed on posted message" << posted.message
                         << ":" << failure;
}

} // namespace omx::platform
