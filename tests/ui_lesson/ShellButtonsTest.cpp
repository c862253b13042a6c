// The shell's six buttons and the dialogs' commands on the real IPC, with their guards: a dialog
// open only comes to the front, the lesson's tools need a lesson, nothing but the group-screen
// button works while the controller ends a lesson, and a pick with nobody to pick is refused.
#include "LessonFixture.h"

#include "ModalDriver.h"
#include "SharedNames.h"
#include "forms/course/TStudentForm.h"
#include "forms/over/TOverForm.h"
#include "forms/pick/TRouletteForm.h"
#include "forms/push/TPushForm.h"
#include "forms/questions/TAskForm.h"
#include "forms/teamscreen/TTeamForm.h"
#include "forms/tools/TLessonForm.h"
#include "ipc/Messaging.h"

#include <gtest/gtest.h>

using namespace omx::platform;

namespace {

class ShellButtons : public TLessonTest {
protected:
    void SetUp() override {
        TLessonTest::SetUp();
        window = FindWindow(HostMainWindow.Class(), HostMainWindow.Title());
        ASSERT_NE(window, 0u);
        // The course dialog that the main window offers at start comes and goes first.
        ProcessUntil([] { return !StudentForm.isNull(); }, 2000);
        CloseAll();
    }
    void TearDown() override {
        CloseAll();
        TLessonTest::TearDown();
    }

    void Press(int button) {
        ASSERT_TRUE(PostMessage(window, WM_SHELL_COMMAND, SC_BUTTON, button));
        ProcessUntil([] { return false; }, 150);
    }

    // The registry's open dialogs by name, in priority order.
    static QStringList Open() {
        QStringList names;
        for (QPointer<QWidget>* slot : FormRegistry)
            if (*slot) names << (*slot)->objectName();
        return names;
    }

    static void CloseAll() {
        for (QPointer<QWidget>* slot : FormRegistry)
            delete slot->data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    WindowHandle window = 0;
};

TEST_F(ShellButtons, WithoutALessonOnlyTheCourseAndGroupScreenDialogsOpen) {
    for (int button : {int(SB_MORE), int(SB_ASK), int(SB_PICK), int(SB_PUSH), 0, 7}) {
        Press(button);
        EXPECT_EQ(Open(), QStringList()) << button;
    }
    Press(SB_TEAM);
    EXPECT_EQ(Open(), QStringList{QStringLiteral("TeamForm")});
    CloseAll();
    Press(SB_LESSON);
    EXPECT_EQ(Open(), QStringList{QStringLiteral("StudentForm")});
    // Unknown commands are answered 0 and do nothing.
    EXPECT_EQ(SendMessage(window, WM_SHELL_COMMAND, 3, 0), 0);
    EXPECT_EQ(SendMessage(window, WM_SHELL_COMMAND, 100, 9), 0);
}

// The first run's settings dialog is up when the shell's start button brings the host: the
// course dialog waits for its answer instead of opening behind it.
TEST_F(ShellButtons, TheCourseDialogWaitsForAModalDialog) {
    QDialog settings;
    settings.setObjectName(QStringLiteral("SysConfigForm"));
    settings.setWindowModality(Qt::ApplicationModal);
    settings.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &settings);
    Press(SB_LESSON);
    EXPECT_EQ(Open(), QStringList()) << "nothing behind the modal dialog";
    settings.accept();
    EXPECT_TRUE(ProcessUntil([] { return !StudentForm.isNull(); }, 3000)) << "then the course dialog";
    EXPECT_EQ(Open(), QStringList{QStringLiteral("StudentForm")});
}

TEST_F(ShellButtons, EachButtonOpensItsDialogInALesson) {
    BeginAndSettle();
    CloseAll();
    const struct {
        int button;
        const char* name;
    } cases[] = {
        {SB_MORE, "LessonForm"}, {SB_ASK, "AskForm"},   {SB_PICK, "RouletteForm"},
        {SB_PUSH, "PushForm"},   {SB_TEAM, "TeamForm"},
    };
    for (const auto& c : cases) {
        Press(c.button);
        EXPECT_EQ(Open(), QStringList{QLatin1String(c.name)}) << c.button;
        CloseAll();
    }
}

TEST_F(ShellButtons, AnOpenDialogOnlyComesToTheFront) {
    BeginAndSettle();
    CloseAll();
    auto* pick = new TRouletteForm();
    pick->show();
    for (int button = SB_LESSON; button <= SB_TEAM; ++button) {
        pick->showMinimized();
        Press(button);
        EXPECT_EQ(Open(), QStringList{QStringLiteral("RouletteForm")}) << button;
        EXPECT_FALSE(pick->windowState() & Qt::WindowMinimized) << button;
    }
    // wParam 4: 1 minimises the stay-on-top dialogs, anything else brings the front one up.
    EXPECT_EQ(SendMessage(window, WM_SHELL_COMMAND, SC_DIALOGS, SC_DIALOGS_MINIMISE), 0);
    EXPECT_TRUE(pick->windowState() & Qt::WindowMinimized);
    pick->hide();
    EXPECT_EQ(SendMessage(window, WM_SHELL_COMMAND, SC_DIALOGS, 0), 0);
    EXPECT_TRUE(pick->isVisible());
}

TEST_F(ShellButtons, APickWithNobodyToPickIsRefused) {
    TModalDriver modal;
    modal.Expect(TModalDriver::Ok);
    BeginAndSettle(0);
    CloseAll();
    Press(SB_PICK);
    ProcessUntil([&] { return !modal.texts.isEmpty(); }, 3000);
    EXPECT_EQ(modal.texts, QStringList{QStringLiteral("不能挑人：\n当前还没有学生加入本课堂，请稍后再试。")});
    EXPECT_EQ(Open(), QStringList());
}

TEST_F(ShellButtons, WhileALessonEndsOnlyTheGroupScreenButtonWorks) {
    BeginAndSettle();
    CloseAll();
    // The shell is told (5, 0) from inside the lesson's end: buttons handled there, from any
    // loop run meanwhile, find the controller busy.
    QStringList openedWhileBusy;
    omx::platform::AddressableWindow shell(ShellMainWindow.Class(), ShellMainWindow.Title(),
                                           [&](unsigned message, WParam w, LParam) -> LResult {
                                               if (message != WM_SHELL_NOTIFY || w != SN_FLASH_MORE) return 0;
                                               for (int button = SB_LESSON; button <= SB_PUSH; ++button)
                                                   RoomMainForm->WndProc(WM_SHELL_COMMAND, SC_BUTTON, button);
                                               openedWhileBusy = Open();
                                               RoomMainForm->WndProc(WM_SHELL_COMMAND, SC_BUTTON, SB_TEAM);
                                               openedWhileBusy << Open();
                                               return 1;
                                           });
    DmMain->EndLesson();
    EXPECT_EQ(openedWhileBusy, QStringList{QStringLiteral("TeamForm")});
    // The group-screen dialog belongs to no lesson: it stays.
    EXPECT_FALSE(TeamForm.isNull());
}

TEST_F(ShellButtons, TheLessonButtonAsksBeforeTheClassEnds) {
    BeginAndSettle();
    CloseAll();
    TModalDriver modal;
    modal.Expect(TModalDriver::Click("SaveBtn")); // 取消
    Press(SB_LESSON);
    ProcessUntil([&] { return !modal.seen.isEmpty(); }, 3000);
    ProcessUntil([] { return false; }, 200);
    EXPECT_EQ(modal.seen, QStringList{QStringLiteral("OverForm")});
    EXPECT_TRUE(LessonOpen());

    modal.Expect(TModalDriver::Click("CloseBtn")); // 确定
    Press(SB_LESSON);
    ProcessUntil([&] { return modal.seen.size() == 2; }, 3000);
    ASSERT_TRUE(ProcessUntil([] { return !LessonOpen(); }, 5000));
    EXPECT_EQ(modal.unexpected, 0);
    EXPECT_TRUE(OverForm.isNull() || !OverForm->isVisible());
}

} // namespace
