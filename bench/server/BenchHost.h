// The host of a device-server bench: the program's core with its device server, without a main
// window or media engines, set up for a thousand connections as the host's start-up does, on
// ports the system picks, its announcement kept on this machine, its folders private, with the
// lesson of a course open.
#pragma once

#include "ControllerFixture.h"
#include "TestSession.h"

#include "TDmMain.h"
#include "TDmServer.h"
#include "TFrameEngine.h"
#include "THostCore.h"
#include "TZkDisplay.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

class TBenchHost {
public:
    // Opens the lesson of a course of that many students; false, the reason printed, when it
    // does not start.
    bool Start(int students) {
        PrepareForDeviceConnections();
        qputenv("OMX_PORT_1234", "0");
        qputenv("OMX_PORT_9529", "0");
        qputenv("OMX_BROADCAST_ADDRESS", "127.0.0.1");
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        UsePrivateSession();
        TestApp();
        InitDisplayMonitors();
        const QString appDir = root.filePath(QStringLiteral("bin")) + u'/';
        folder = root.filePath(QStringLiteral("course"));
        QDir().mkpath(appDir);
        QDir().mkpath(folder);
        WriteSysBin(appDir);
        core = std::make_unique<THostCore>(THostCoreOptions{.appDir = appDir, .deviceServer = true});
        QString error;
        if (Controller().StartLesson(MakeCourse(folder, students), &error)) return true;
        std::fprintf(stderr, "lesson not started: %s\n", qPrintable(error));
        return false;
    }

    TDmMain& Controller() { return *core->Controller(); }
    TDmServer& Server() { return *core->Server(); }

    QTemporaryDir root;
    QString folder; // the course's
    std::unique_ptr<THostCore> core;
};
