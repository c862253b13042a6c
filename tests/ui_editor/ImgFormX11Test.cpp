// The image viewer on an X screen under a window manager: the manager is asked for a full
// screen window above the others, and the viewer covers the screen.
#include "FormRegistry.h"
#include "TZkDisplay.h"
#include "TestSession.h"
#include "forms/push/TImgForm.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The window's _NET_WM_STATE as xprop prints it.
QString NetWmState(WId window) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(window), QStringLiteral("_NET_WM_STATE")});
    if (!xprop.waitForFinished(10000)) return {};
    return QString::fromLatin1(xprop.readAllStandardOutput());
}

TEST(ImgFormX11, FullScreenAndAbove) {
    TestApp();
    InitDisplayMonitors();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage picture(QSize(400, 300), QImage::Format_RGB32);
    picture.fill(Qt::blue);
    const QString path = dir.filePath(QStringLiteral("p.png"));
    ASSERT_TRUE(picture.save(path));

    QPointer<TImgForm> viewer = OpenImgForm(nullptr, path);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
    QString state;
    const bool both = QTest::qWaitFor(
        [&] {
            state = NetWmState(viewer->winId());
            return state.contains(QLatin1String("_NET_WM_STATE_FULLSCREEN")) &&
                   state.contains(QLatin1String("_NET_WM_STATE_ABOVE"));
        },
        10000);
    EXPECT_TRUE(both) << state.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewer->geometry() == QRect(0, 0, 1920, 1080); }, 10000))
        << "the whole screen, the panel's strip included";
    viewer->close(); // no push dialog: freed
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewer.isNull(); }, 5000));
    EXPECT_TRUE(ImgForm.isNull());
}

} // namespace
