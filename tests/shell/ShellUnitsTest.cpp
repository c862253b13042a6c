// The shell's process-wide formats and its main window's answers.
#include "TestSession.h"
#include "Global.h"
#include "TNavMainForm.h"

#include "ipc/Messaging.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace omx::platform;

namespace {

void SetUpApp() {
    UsePrivateSession();
    TestApp();
}

TEST(ShellFormats, DatesAndTimesUseTheFixedFormats) {
    SetFormatSettings();
    EXPECT_EQ(DateToStr(QDate(2022, 3, 8)), QStringLiteral("2022-03-08"));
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
    EXPECT_EQ(FindWindow(QStringLiteral("FMTNavMainForm"), QStringLiteral("NavMainForm")),
              form.WindowHandle());
    EXPECT_EQ(FindWindow({}, QStringLiteral("NavMainForm")), form.WindowHandle());
    form.show();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("NavMainForm"));
}

TEST(ShellMainForm, AnswersZeroToEveryMessage) {
    SetUpApp();
    TNavMainForm form;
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
        EXPECT_EQ(SendMessage(form.WindowHandle(), c.message, c.wParam, c.lParam, &ok), 0) << c.message;
        EXPECT_TRUE(ok);
    }
    RegisteredMessageId = 0;
}

} // namespace
