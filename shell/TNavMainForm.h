// The shell's hidden main window: never shown, it exists to receive the messages of the
// host and of a second start, and its closing ends the shell. The host finds it by its
// caption (ShellMainWindow in SharedNames.h).
#pragma once

#include "ipc/AddressableWindow.h"

#include <QWidget>

class TNavMainForm : public QWidget {
    Q_OBJECT

public:
    explicit TNavMainForm(QWidget* parent = nullptr);
    ~TNavMainForm() override;

    // The window procedure: every message the other program or a second start sends here.
    omx::platform::LResult WndProc(unsigned message, omx::platform::WParam wParam,
                                   omx::platform::LParam lParam);
    omx::platform::WindowHandle WindowHandle() const { return FWindow->Handle(); }

    // The form never shows (its CanShow is false).
    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void OnSecondStart();

    omx::platform::AddressableWindow* FWindow = nullptr;
};

extern TNavMainForm* NavMainForm;
