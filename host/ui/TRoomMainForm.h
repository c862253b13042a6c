// The host's main window. It exists for the whole run; closing it ends the run. The shell
// finds it by its class and caption (HostMainWindow in SharedNames.h) and sends it its commands.
#pragma once

#include "ipc/IpcTypes.h"

#include <QWidget>

namespace omx::platform {
class AddressableWindow;
}

class TRoomMainForm : public QWidget {
    Q_OBJECT
public:
    explicit TRoomMainForm(QWidget* parent = nullptr);
    ~TRoomMainForm() override;

    // The window procedure for messages from the shell, run on the UI thread.
    omx::platform::LResult WndProc(unsigned message, omx::platform::WParam wParam,
                                   omx::platform::LParam lParam);

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // WM_SHELL_COMMAND (1, x): bit 0 a lesson is open, bit 1 a group screen has logged in.
    omx::platform::LResult PollAnswer() const;

    omx::platform::AddressableWindow* FWindow = nullptr;
};

// The main window of the run, set from its creation until its destruction.
inline TRoomMainForm* RoomMainForm = nullptr;
