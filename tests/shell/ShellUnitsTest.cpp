// The shell's process-wide formats and its main window's answers.
#include "Global.h"
#include "ShellGeometry.h"
#include "TNavMainForm.h"
#include "TZkDisplay.h"
#include "TestSession.h"

#include "ipc/Messaging.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace omx::platform;

namespace {

// Only the tests that build a TNavMainForm call this; the format and geometry tests need neither a
// session nor an application.
void SetUpApp() {
    UsePrivateSession();
    TestApp();
}

TEST(ShellFormats, DatesAndTimesUseTheFixedFormats) {
    // The conversions below take no format argument. They work from process-wide settings, so this
    // call has to come before them.
    SetFormatSettings();
    EXPECT_EQ(DateToStr(QDate(2022, 3, 8)), QStringLiteral("2022-03-08"));
    // Hour, minute and second below ten keep their leading zero. The 21 in the next check shows
    // the 24-hour clock.
    EXPECT_EQ(TimeToStr(QTime(9, 5, 7)), QStringLiteral("09:05:07"));
    EXPECT_EQ(TimeToStr(QTime(21, 5, 7)), QStringLiteral("21:05:07"));
    EXPECT_EQ(DateTimeToStr(QDateTime(QDate(2022, 3, 8), QTime(14, 5, 9))),
              QStringLiteral("2022-03-08 14:05:09"));
    EXPECT_EQ(FormatSettings.DateSeparator, u'-');
    EXPECT_EQ(FormatSettings.TimeSeparator, u':');
}

TEST(ShellMainForm, IsAddressableFromCreationAndNeverShown) {
    SetUpApp();
    TNavMainForm form;
    // The lookup comes before show(), so the window has to exist as soon as the constructor
    // returns.
    EXPECT_EQ(FindWindow(QStringLiteral("FMTNavMainForm"), QStringLiteral("NavMainForm")),
              form.WindowHandle());
    // An empty class name leaves the caption alone to find the window.
    EXPECT_EQ(FindWindow({}, QStringLiteral("NavMainForm")), form.WindowHandle());
    // show() is called on purpose: the form has to stay hidden even when asked to appear.
    form.show();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("NavMainForm"));
}

TEST(ShellMainForm, AnswersZeroToEveryMessage) {
    SetUpApp();
    TNavMainForm form;
    // This id is process-wide. Setting it makes the first case below the registered message, and
    // it goes back to 0 at the end so that later tests don't inherit it.
    RegisteredMessageId = 0xC123;
    struct Case {
        unsigned message;
        WParam wParam;
        LParam lParam;
    };
    const Case cases[] = {
        {0xC123, 0, 0},           {WM_SHELL_NOTIFY, 0, 4}, {WM_SHELL_NOTIFY, 4, 9},
        {WM_SHELL_NOTIFY, 6, 1},  {WM_SHELL_NOTIFY, 2, 1}, {WM_TRAY_NOTIFY, 0, 0x201},
        {WM_SHELL_COMMAND, 1, 0}, {0x0010, 0, 0},
    };
    for (const Case& c : cases) {
        bool ok = false;
        // The expected answer is 0, so the result alone can't show that the message was delivered.
        // ok, which starts as false for each case, does.
        EXPECT_EQ(SendMessage(form.WindowHandle(), c.message, c.wParam, c.lParam, &ok), 0) << c.message;
        EXPECT_TRUE(ok);
    }
    RegisteredMessageId = 0;
}

// Integer division drops the half pixel: a bar of 73 at 150 % is 109 high, not 109.5. On this
// monitor the tops are 1620 - 109 = 1511 for lParam 1, 1560 - 381 = 1179 for 2 and 1560 - 109 =
// 1451 for 3.
TEST(ShellGeometry, BarTopsByNotification) {
    TDisplayMonitor m;
    m.Scale = 150;
    m.MonitorRect = {0, 0, 2880, 1620};
    m.WorkRect = {0, 0, 2880, 1560};
    const struct {
        qint64 lParam;
        bool placed;
        int top;
    } cases[] = {
        {1, true, 1620 - 73 * 150 / 100},         // over the taskbar, on the monitor's bottom
        {2, true, 1560 - (73 + 181) * 150 / 100}, // 181 scaled pixels above lParam 3
        {3, true, 1560 - 73 * 150 / 100},         // on the work area's bottom
        {0, false, 0},
        {4, false, 0},
    };
    for (const auto& c : cases) {
        int top = -1;
        EXPECT_EQ(BarTopFor(c.lParam, 73, m, &top), c.placed) << c.lParam;
        if (c.placed) {
            EXPECT_EQ(top, c.top) << c.lParam;
        }
    }
    int two = 0;
    int three = 0;
    BarTopFor(2, 73, m, &two);
    BarTopFor(3, 73, m, &three);
    // Each top is rounded by itself, so the distance is 1451 - 1179 = 272 while 181 scaled alone
    // gives 271. Hence the tolerance of 1.
    EXPECT_NEAR(three - two, 181 * 150 / 100, 1);
}

// Registered twice: at 100 % and, with QT_SCALE_FACTOR=1.5, at 150 %.
TEST(ShellTray, RightClickOpensTheMenuAtTheCursorsXAboveTheWorkArea) {
    SetUpApp();
    TNavMainForm form;
    const TDisplayMonitor* primary = GetPrimaryMonitor();
    // Qt gives positions in logical pixels, the monitor's rectangles are in device pixels. The
    // ratio converts between them, and at 1.5 Scale has to be 150.
    const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    EXPECT_EQ(primary->Scale, qRound(ratio * 100));
    EXPECT_EQ(form.TrayIcon()->toolTip(), QStringLiteral("Tolvane"));
    const QList<QAction*> items = form.TrayMenu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), QStringLiteral("关于..."));
    EXPECT_EQ(items[1]->text(), QStringLiteral("退出"));

    // Left clicks open nothing.
    QCursor::setPos(QPoint(300, 100));
    for (const LParam click : {0x201, 0x203}) {
        // The window procedure is called directly, so the menu's state can be checked as soon as
        // it returns.
        form.WndProc(WM_TRAY_NOTIFY, 1, click);
        EXPECT_FALSE(form.TrayMenu()->isVisible()) << click;
    }
    form.WndProc(WM_TRAY_NOTIFY, 1, 0x204);
    ASSERT_TRUE(form.TrayMenu()->isVisible());
    const QPoint at = form.TrayMenu()->pos();
    // The cursor is read back instead of assuming 300, so the check holds wherever the platform
    // really put it.
    const int cursorX = qRound(QCursor::pos().x() * ratio);
    EXPECT_NEAR(at.x() * ratio, cursorX, 1.0);
    // The menu's top lies 60 scaled pixels above the work area's bottom, which is 90 device pixels
    // at 150 %. The tolerance covers rounding to logical pixels.
    EXPECT_NEAR(at.y() * ratio, primary->WorkRect.Bottom - 60 * primary->Scale / 100, 1.0);
    form.TrayMenu()->hide();
}

} // namespace
