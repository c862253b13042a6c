#include "TRoomMainForm.h"

#include "Global.h"
#include "HostMessages.h"
#include "ipc/AddressableWidget.h"

#include <QCloseEvent>
#include <QCoreApplication>

TRoomMainForm::TRoomMainForm(QWidget* parent) : QWidget(parent) {
    const QString caption = QStringLiteral("RoomMainForm");
    setObjectName(caption);
    setWindowTitle(caption);
    FWindow = omx::platform::MakeAddressable(
        this, QStringLiteral("TRoomMainForm"), caption,
        [this](unsigned message, omx::platform::WParam wParam, omx::platform::LParam lParam) {
            return WndProc(message, wParam, lParam);
        });
    // The host's own threads post here (HostMessages.h); their messages reach WndProc.
    SetMainWindowTarget(this);
}

TRoomMainForm::~TRoomMainForm() {
    SetMainWindowTarget(nullptr);
}

bool TRoomMainForm::event(QEvent* event) {
    if (event->type() != THostMessageEvent::EventType()) return QWidget::event(event);
    const auto* message = static_cast<THostMessageEvent*>(event);
    WndProc(message->message, message->wParam, message->lParam);
    return true;
}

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
