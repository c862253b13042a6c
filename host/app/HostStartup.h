// Ombrix's start-up: refuses to run without the shell's guard, then creates the main window,
// the lesson controller, the device server and the group-screen server in this order and runs
// the event loop until the main window closes.
#pragma once

#include "ipc/Guard.h"

#include <QString>

#include <functional>

class QApplication;

// What a probe of the shell's guard found. Anything but Held counts as a missing shell.
using TGuardProbe = omx::platform::GuardProbe;

// The platform services the start-up needs, passed in so that tests can stand in for them;
// RealHostPlatform() gives the session's own.
struct THostPlatform {
    std::function<TGuardProbe(const QString& name, QString* error)> probeGuard;
    std::function<quint32(const QString& name)> registerMessage;
};

THostPlatform RealHostPlatform();

struct THostOptions {
    QString appDir; // the program folder ending with '/'; GetAppDir() when empty
    THostPlatform platform;
};

// Runs the host and returns the process's exit code: 0 after a normal run, a refused start or
// a refused first-run dialog; non-zero after a start-up error, which is shown first.
int RunHost(QApplication& app, const THostOptions& options);

// Shows a modal message with no owner window and only an OK button.
void ShowHostMessage(const QString& text, const QString& caption, const QString& objectName);
