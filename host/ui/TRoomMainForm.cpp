#include "TRoomMainForm.h"

#include "Global.h"
#include "ipc/AddressableWidget.h"

#include <QCloseEvent>
#include <QCoreApplication>

TRoomMainForm::TRoomMainForm(QWidget* parent) : QWidget(parent) {
    const QString caption = HostMainWindow.Title();
    setObjectName(caption);
    setWindowTitle(caption);
    FWindow = omx::platform::MakeAddressable(
        this, HostMainWindow.Class(), caption,
        [this](unsigned message, omx::platform::WParam wParam, omx::platform::LParam lParam) {
            return WndProc(message, wParam, lParam);
        });
}

TRoomMainForm::~TRoomMainForm() = default;

omx::platform::LResult TRoomMainForm::WndProc(unsigned message, omx::platform::WParam,
                                              omx::platform::LParam) {
    // A second shell's broadcast is for the running shell: the host swallows it, answering 0
    // and passing it nowhere.
    if (RegisteredMessageId != 0 && message == RegisteredMessageId) return 0;
    // Nothing else is handled here yet: WM_SHELL_COMMAND and any other message answer 0, as
    // the shell expects of a host without a lesson.
    return 0;
}

void TRoomMainForm::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted()) QCoreApplication::quit();
}
