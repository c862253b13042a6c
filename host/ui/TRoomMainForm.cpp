#include "TRoomMainForm.h"

#include "Global.h"
#include "HostMessages.h"
#include "ModelLock.h"
#include "ShellMessages.h"
#include "TLesson.h"
#include "TSubject.h"
#include "TTeam.h"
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

omx::platform::LResult TRoomMainForm::WndProc(unsigned message, omx::platform::WParam wParam,
                                              omx::platform::LParam) {
    // A second shell's broadcast is for the running shell: the host swallows it, answering 0
    // and passing it nowhere.
    if (RegisteredMessageId != 0 && message == RegisteredMessageId) return 0;
    if (message != WM_SHELL_COMMAND) return 0;
    switch (wParam) {
    case SC_POLL:
        return PollAnswer();
    case SC_EXIT:
        // The close may be refused (the teacher keeps the class going): 0 then. Otherwise
        // the answer reaches the shell before the loop ends.
        return close() ? SC_EXIT : 0;
    default:
        return 0;
    }
}

omx::platform::LResult TRoomMainForm::PollAnswer() const {
    TModelLock lock;
    const bool lessonOpen = CurrentSubject != nullptr && CurrentLesson != nullptr;
    return (lessonOpen ? PollLessonOpen : 0) | (TeamScreens.empty() ? 0 : PollHasGroupScreens);
}

void TRoomMainForm::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted()) QCoreApplication::quit();
}
