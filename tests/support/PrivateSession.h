// What test programs without widgets need first: the one application object, and a private
// IPC session and temporary folder, so that their windows, guards and per-user folders (and
// those of the processes they start, which inherit the settings) never meet those of other
// programs.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// The platform IPC settles on one session folder per process, so this is set once.
inline void UsePrivateSession() {
    static QTemporaryDir* session = [] {
        auto* dir = new QTemporaryDir();
        qputenv("OMX_RUNTIME_DIR", QFile::encodeName(dir->path() + QStringLiteral("/rt")));
        // The programs keep per-user folders under the system's temporary folder (the board's
        // pictures): tests running side by side must not empty each other's.
        const QString tmp = dir->path() + QStringLiteral("/tmp");
        QDir().mkpath(tmp);
        qputenv("TMPDIR", QFile::encodeName(tmp));
        return dir;
    }();
    (void)session;
}

// The one application object of a test program without widgets: the existing one, or one
// created on first use.
inline QCoreApplication& TestCoreApp() {
    if (QCoreApplication* existing = QCoreApplication::instance()) return *existing;
    static int argc = 1;
    static char name[] = "omx-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}
