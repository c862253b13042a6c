// What the tests that run real Tolvane processes share: a private session in which the
// shells log their reactions, a copy of the shell in a folder of its own, and the wait for
// the running shell's window.
#pragma once

#include "PrivateSession.h"
#include "SharedNames.h"

#include "ipc/Messaging.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

// Once per test program, before its first shell starts; the shells inherit both settings.
inline void SetUpShellSession() {
    UsePrivateSession();
    qputenv("QT_LOGGING_RULES", "omx.shell.info=true");
    TestCoreApp();
}

// A copy of the shell in a folder of its own: beside the build's Ombrix it would start a
// real host.
inline QString Tolvane() {
    static QTemporaryDir folder;
    static const QString path = [] {
        const QString copy = folder.filePath(QStringLiteral("Tolvane"));
        QFile::copy(QStringLiteral(TOLVANE), copy);
        return copy;
    }();
    return path;
}

// The running shell's main window, found by class and caption; 0 when none came in time.
inline omx::platform::WindowHandle WaitForShellWindow(int timeoutMs = 10000) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (const omx::platform::WindowHandle h =
                omx::platform::FindWindow(ShellMainWindow.Class(), ShellMainWindow.Title()))
            return h;
        QThread::msleep(20);
    }
    return 0;
}
