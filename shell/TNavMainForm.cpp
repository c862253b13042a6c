#include "TNavMainForm.h"

#include "Global.h"

#include "ipc/AddressableWidget.h"

#include <QCloseEvent>
#include <QCoreApplication>

using namespace omx::platform;

TNavMainForm* NavMainForm = nullptr;

TNavMainForm::TNavMainForm(QWidget* parent) : QWidget(parent) {
    setObjectName(ShellMainWindow.Title());
    setWindowTitle(ShellMainWindow.Title());
    setWindowFlags(Qt::FramelessWindowHint | Qt::Tool);
    setAttribute(Qt::WA_TranslucentBackground);
    resize(640, 480);
    // Addressable from creation on, not from showing: the host looks for it right away.
    FWindow = MakeAddressable(this, ShellMainWindow.Class(), ShellMainWindow.Title(),
                              [this](unsigned m, WParam w, LParam l) { return WndProc(m, w, l); });
}

TNavMainForm::~TNavMainForm() {
    if (NavMainForm == this) NavMainForm = nullptr;
}

void TNavMainForm::setVisible(bool visible) {
    if (!visible) QWidget::setVisible(false);
}

void TNavMainForm::closeEvent(QCloseEvent* event) {
    // As the main form, its closing ends the message loop and with it the shell.
    event->accept();
    QCoreApplication::quit();
}

LResult TNavMainForm::WndProc(unsigned message, WParam wParam, LParam lParam) {
    if (RegisteredMessageId != 0 && message == RegisteredMessageId) {
        OnSecondStart();
        return 0;
    }
    switch (message) {
    case WM_TRAY_NOTIFY:
        return 0;
    case WM_SHELL_NOTIFY:
        qCInfo(lcShell) << "notify" << wParam << lParam;
        return 0;
    default:
        return 0;
    }
}

void TNavMainForm::OnSecondStart() {
    qCInfo(lcShell) << "second start: the running shell reacts";
}
