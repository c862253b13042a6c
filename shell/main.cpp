// Entry of the shell Tolvane: the single instance of the system. A second start hands over
// to the running shell and ends.
#include "EndSignals.h"
#include "Global.h"
#include "QtTexts.h"
#include "TNavMainForm.h"

#include "ipc/Guard.h"
#include "ipc/Messaging.h"
#include "ipc/RegisteredMessage.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>

using namespace omx::platform;

int main(int argc, char** argv) {
    const QString name = QString::fromUtf16(WM_PALLWORK_OMX);
    RegisteredMessageId = RegisterWindowMessage(name);

    // Held until the process ends, however it ends.
    static Guard guard;
    QString error;
    const Guard::Result taken = guard.Take(name, &error);
    if (taken != Guard::Result::Taken) {
        // A guard that cannot be taken counts as a running shell; the reason is still told.
        if (taken == Guard::Result::Error) qCWarning(lcShell) << "single-instance guard:" << error;
        if (RegisteredMessageId != 0) BroadcastMessage(RegisteredMessageId, 0, 0);
        return 0;
    }

    SetFormatSettings();
    // The framework's hidden application window has no counterpart here: a tool window
    // that is never shown gives the shell no taskbar button.
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    LoadQtChineseTexts();
    try {
        TNavMainForm form;
        NavMainForm = &form;
        // A session's end or Ctrl+C is the tray menu's exit: the host is asked to close and
        // the shell waits for it, instead of leaving it behind with its ports.
        WatchEndSignals(&form, [&form] { form.ExitMiClick(); });
        app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QString(), QString::fromUtf8(e.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, QString(), QString());
    }
    return 0;
}
