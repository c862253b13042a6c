// What most Qt test programs need first: the one application object, and a private IPC
// session so that their windows and guards never meet those of other test programs.
#pragma once

#include "PrivateSession.h"

#include <QApplication>

// The one application of a test program: the one the test made, or one created on first use.
inline QApplication& TestApp() {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
    static int argc = 1;
    static char name[] = "omx-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}
