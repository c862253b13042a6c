// What test programs without widgets need first: the one application object, and a private
// IPC session, so that their windows and guards (and those of the processes they start, which
// inherit the setting) never meet those of other programs.
#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

// The platform IPC settles on one session folder per process, so this is set once.
inline void UsePrivateSession() {
    static QTemporaryDir* session = [] {
        auto* dir = new QTemporaryDir();
        qputenv("OMX_RUNTIME_DIR", QFile::encodeName(dir->path() + QStringLiteral("/rt")));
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
