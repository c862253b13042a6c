// The bar with the shell's main window against a stand-in host over the real IPC: placement
// and the other notifications, the poll's debounce, the host going away, the button
// commands, a second start, and no second host while the bar waits for one.
#include "Global.h"
#include "ShellFixture.h"
#include "ShellGeometry.h"
#include "TBoardForm.h"
#include "TBtnForm.h"
#include "TNavMainForm.h"
#include "TPage.h"
#include "TZkDisplay.h"

#include "ipc/Messaging.h"

#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QSystemTrayIcon>
#include <QTimer>

#include <gtest/gtest.h>

using namespace omx::platform;

namespace {

void SetUpApp() {
    UsePrivateSession();
    TestApp();
    InitDisplayMonitors();
}

LResult Notify(const TNavMainForm& form, WParam w, LParam l) {
    bool ok = false;
    const LResult r = SendMessage(form.WindowHandle(), WM_SHELL_NOTIFY, w, l, &ok);
    EXPECT_TRUE(ok);
    return r;
}

void SetPoll(const TProgramFolder& folder, int answer) {
    QFile f(folder.File(QStringLiteral("poll")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray::number(answer));
}

TEST(ShellBarHost, PlacementAndNotificationsActOnTheBar) {
    SetUpApp();
    TProgramFolder folder;
    TNavMainForm form(nullptr, folder.Path());
    ASSERT_NE(BtnForm, nullptr);
    BtnForm->HideTimer()->stop();
    const TDisplayMonitor& m = *GetPrimaryMonitor();
    const int s = m.Scale;
    const int left = BtnForm->PhysicalPos().x();
    const struct {
        LParam place;
        int top;
    } places[] = {
        {1, m.MonitorRect.Bottom - 556 * s / 100},
        {2, m.WorkRect.Bottom - (556 + 181) * s / 100},
        {3, m.WorkRect.Bottom - 556 * s / 100},
    };
    for (const auto& p : places) {
        EXPECT_EQ(Notify(form, SN_PLACE_BAR, p.place), 0);
        EXPECT_NEAR(BtnForm->PhysicalPos().y(), p.top, 1) << p.place;
        EXPECT_EQ(BtnForm->PhysicalPos().x(), left) << p.place;
    }
    // Neither another place nor wParam 4 changes anything.
    const QPoint before = BtnForm->PhysicalPos();
    Notify(form, SN_PLACE_BAR, 4);
    Notify(form, SN_PLACE_BAR, 0);
    Notify(form, 4, 1);
    Notify(form, 6, 1);
    EXPECT_EQ(BtnForm->PhysicalPos(), before);
    EXPECT_FALSE(BtnForm->LessonActive);

    Notify(form, SN_FLASH_ASK, 1);
    Notify(form, SN_FLASH_MORE, 7);
    EXPECT_TRUE(BtnForm->FlashAsk);
    EXPECT_TRUE(BtnForm->FlashMore);
    Notify(form, SN_FLASH_ASK, 0);
    Notify(form, SN_FLASH_MORE, 0);
    EXPECT_FALSE(BtnForm->FlashAsk);
    EXPECT_FALSE(BtnForm->FlashMore);

    Notify(form, SN_LESSON, 1);
    EXPECT_TRUE(BtnForm->LessonActive);
    EXPECT_FALSE(BtnForm->ImgPush()->isHidden());
    EXPECT_EQ(BtnForm->NoLessonPolls(), 0);
    Notify(form, SN_LESSON, 0);
    EXPECT_FALSE(BtnForm->LessonActive);
    EXPECT_EQ(BtnForm->NoLessonPolls(), 10);
}

TEST(ShellBarHost, PollDebouncesTheLessonAndFollowsTheHost) {
    SetUpApp();
    TProgramFolder folder({QStringLiteral("Ombrix")});
    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(folder.File(QStringLiteral("answer.png"))));
    TNavMainForm form(nullptr, folder.Path());
    ASSERT_NE(BtnForm, nullptr);
    BtnForm->HideTimer()->stop();
    ASSERT_TRUE(WaitUntil([] { return FindWindow(HostMainWindow.Class(), HostMainWindow.Title()) != 0; }));
    TBtnForm& bar = *BtnForm;

    SetPoll(folder, 1);
    bar.PollHost();
    EXPECT_TRUE(bar.LessonActive);
    EXPECT_EQ(bar.ImgLesson()->Tag, 6);
    EXPECT_TRUE(bar.ImgTeam()->isHidden());

    // A poll that times out counts as no lesson, and one such poll changes nothing.
    QFile stall(folder.File(QStringLiteral("stall")));
    ASSERT_TRUE(stall.open(QIODevice::WriteOnly));
    stall.close();
    bar.PollHost();
    EXPECT_TRUE(bar.LessonActive);
    EXPECT_EQ(bar.NoLessonPolls(), 1);
    ASSERT_TRUE(WaitUntil([&] { return !QFile::exists(folder.File(QStringLiteral("stall"))); }));

    // Group screens come and go with bit 1.
    SetPoll(folder, 3);
    bar.PollHost();
    EXPECT_TRUE(bar.TeamAvailable);
    EXPECT_FALSE(bar.ImgTeam()->isHidden());

    // The lesson goes at the tenth poll without its bit, not before.
    SetPoll(folder, 0);
    for (int i = 1; i <= 9; ++i) {
        bar.PollHost();
        EXPECT_TRUE(bar.LessonActive) << i;
    }
    EXPECT_FALSE(bar.TeamAvailable);
    bar.PollHost();
    EXPECT_FALSE(bar.LessonActive);
    EXPECT_TRUE(bar.ImgPush()->isHidden());

    // A lesson-end notification is not undone by the polls that follow it.
    SetPoll(folder, 1);
    bar.PollHost();
    EXPECT_TRUE(bar.LessonActive);
    SetPoll(folder, 0);
    Notify(form, SN_LESSON, 0);
    bar.PollHost();
    EXPECT_FALSE(bar.LessonActive);

    // The host goes during a lesson with the board open on its picture: the next tick ends
    // the lesson, hides the board and empties it.
    SetPoll(folder, 3);
    bar.PollHost();
    ASSERT_TRUE(bar.LessonActive && bar.TeamAvailable);
    BoardForm->OpenImage(folder.File(QStringLiteral("answer.png")), false);
    ASSERT_TRUE(BoardForm->isVisible());
    ASSERT_FALSE(PageList.empty());
    ASSERT_TRUE(form.HostProcess() && form.HostProcess()->Kill());
    ASSERT_TRUE(WaitUntil([] { return FindWindow(HostMainWindow.Class(), HostMainWindow.Title()) == 0; }));
    bar.PollHost();
    EXPECT_FALSE(bar.LessonActive);
    EXPECT_FALSE(bar.TeamAvailable);
    EXPECT_TRUE(bar.ImgTeam()->isHidden());
    EXPECT_FALSE(BoardForm->isVisible());
    EXPECT_TRUE(PageList.empty());
}

TEST(ShellBarHost, ButtonsAndSecondStartPostCommands) {
    SetUpApp();
    TProgramFolder folder({QStringLiteral("Ombrix")});
    TNavMainForm form(nullptr, folder.Path());
    ASSERT_NE(BtnForm, nullptr);
    BtnForm->HideTimer()->stop();
    ASSERT_TRUE(WaitUntil([] { return FindWindow(HostMainWindow.Class(), HostMainWindow.Title()) != 0; }));
    TBtnForm& bar = *BtnForm;
    bar.ImgLessonClick();
    bar.ImgMoreClick();
    bar.ImgAskClick();
    bar.ImgPickClick();
    bar.ImgPushClick();
    bar.ImgTeamClick();
    ASSERT_TRUE(WaitUntil([&] { return folder.Count(QStringLiteral("command ")) == 6; }));
    QStringList commands;
    for (const QString& line : folder.HostLog()) {
        if (line.startsWith(u"command ")) commands << line;
    }
    EXPECT_EQ(commands,
              (QStringList{"command 1", "command 2", "command 3", "command 4", "command 5", "command 6"}));

    // A second start: a folded bar unfolds; an unfolded one without a lesson presses Lesson;
    // with a lesson nothing happens.
    RegisteredMessageId = 0xC123;
    bar.SetCollapsed(true);
    EXPECT_EQ(form.WndProc(0xC123, 0, 0), 0);
    EXPECT_FALSE(bar.Collapsed);
    EXPECT_EQ(form.WndProc(0xC123, 0, 0), 0);
    ASSERT_TRUE(WaitUntil([&] { return folder.Count(QStringLiteral("command 1")) == 2; }));
    bar.SetLessonActive(true);
    form.WndProc(0xC123, 0, 0);
    bar.ImgPickClick(); // a marker: everything posted before it has arrived with it
    ASSERT_TRUE(WaitUntil([&] { return folder.Count(QStringLiteral("command 4")) == 2; }));
    EXPECT_EQ(folder.Count(QStringLiteral("command 1")), 2);
    EXPECT_FALSE(bar.Collapsed);
    RegisteredMessageId = 0;
    ASSERT_TRUE(form.HostProcess() && form.HostProcess()->Kill());
    ASSERT_TRUE(WaitUntil([] { return FindWindow(HostMainWindow.Class(), HostMainWindow.Title()) == 0; }));
}

TEST(ShellBarHost, ClicksDuringTheWaitStartNoSecondHost) {
    SetUpApp();
    TBtnForm bar(nullptr);
    bar.HideTimer()->stop();
    int starts = 0;
    bar.StartHostHook = [&starts] { ++starts; };
    WindowHandle inner = 1;
    QTimer::singleShot(200, &bar, [&] { inner = bar.EnsureHostWindow(); });
    EXPECT_EQ(bar.EnsureHostWindow(), 0u); // about 3 s: no host comes
    EXPECT_EQ(inner, 0u);
    EXPECT_EQ(starts, 1);
}

TEST(ShellBarHost, LogoRightClickOpensTheTrayMenuWithoutATray) {
    SetUpApp();
    if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "a notification area exists";
    TProgramFolder folder;
    TNavMainForm form(nullptr, folder.Path());
    NavMainForm = &form;
    BtnForm->HideTimer()->stop();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), BtnForm->ImgLogo()->mapToGlobal(QPointF(5, 5)),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(BtnForm->ImgLogo(), &press);
    EXPECT_TRUE(form.TrayMenu()->isVisible());
    EXPECT_FALSE(BtnForm->Collapsed);
    form.TrayMenu()->hide();
    NavMainForm = nullptr;
}

} // namespace
