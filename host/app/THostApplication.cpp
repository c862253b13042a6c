/*
 * Wraps each event's delivery in a try block, so an exception from a handler becomes a log line
 * and a modal box, and the event counts as not handled.
 */
#include "THostApplication.h"

#include "Global.h"

#include <QLoggingCategory>
#include <QMessageBox>

#include <exception>

Q_LOGGING_CATEGORY(lcApplication, "omx.host.app")

namespace {

void Report(const QString& text) {
    qCCritical(lcApplication).noquote() << "event handler failed:" << text;
    QMessageBox box(QMessageBox::Critical, QString::fromUtf16(AppTitle), text, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("HandlerErrorBox"));
    // Runs a nested event loop: later events pass through notify, and can report in turn, while
    // this box is open.
    box.exec();
}

} // namespace

bool THostApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        Report(QString::fromUtf8(e.what()));
    } catch (...) {
        Report(QStringLiteral("未知错误"));
    }
    return false;
}
