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
    // A second shell's broadcast is for the running shell, not for the host.
    if (RegisteredMessageId != 0 && message == RegisteredMessageId) return 0;
    return 0;
}

void TRoomMainForm::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted()) QCoreApplication::quit();
}
