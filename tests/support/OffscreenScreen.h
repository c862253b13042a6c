// The one application of a dialog test, offscreen on one screen of a given size and scale
// (the display list is built once a process, so one program sees one screen). OMX_TEST_SCREEN
// ("WxH" or "WxH@ratio") overrides the size and ratio, so CTest can run one program on
// several screens.
#pragma once

#include "TZkDisplay.h"
#include "TestSession.h"

#include <QFile>
#include <QTemporaryDir>

inline QApplication& OffscreenApp(int width = 1920, int height = 1080, double dpr = 1.0) {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
    UsePrivateSession();
    const QString screen = qEnvironmentVariable("OMX_TEST_SCREEN");
    if (!screen.isEmpty()) {
        const QStringList sizeAndRatio = screen.split(u'@');
        const QStringList size = sizeAndRatio.at(0).split(u'x');
        if (size.size() == 2) {
            width = size.at(0).toInt();
            height = size.at(1).toInt();
        }
        if (sizeAndRatio.size() == 2) dpr = sizeAndRatio.at(1).toDouble();
    }
    static QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QStringLiteral(R"({"windowFrameMargins": false, "screens": [{"name": "s", "x": 0, "y": 0,
            "width": %1, "height": %2, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": %3}]})")
                       .arg(width)
                       .arg(height)
                       .arg(dpr)
                       .toUtf8());
        file.close();
    }
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    QApplication& app = TestApp();
    InitDisplayMonitors();
    return app;
}
