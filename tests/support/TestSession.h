// What most Qt test programs need first: the one application object, and a private IPC
// session so that their windows and guards never meet those of other test programs.
#pragma once

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

// The one application of a test program: the one the test made, or one created on first use.
inline QApplication& TestApp() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
    static int argc = 1;
    static char name[] = "omx-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Keeps the windows and guards of this test program to a private session of its own. The
// platform IPC settles on one session folder per process, so this is set once.
inline void UsePrivateSession() {
    static QTemporaryDir* session = [] {
        auto* dir = new QTemporaryDir();
        qputenv("OMX_RUNTIME_DIR", QFile::encodeName(dir->path() + QStringLiteral("/rt")));
        return dir;
    }();
    (void)session;
}
