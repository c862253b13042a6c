// The host's main window answers the shell's poll and exit request.
#include "ModelLock.h"
#include "ShellMessages.h"
#include "TLesson.h"
#include "TRoomMainForm.h"
#include "TStudent.h"
#include "TSubject.h"
#include "TTeam.h"
#include "TestSession.h"

#include "ipc/Messaging.h"

#include <QCloseEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace omx::platform;

namespace {

// Refuses the close, as the teacher who keeps the class going.
class TRefuseClose : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Close) return false;
        // A close event starts out accepted, so filtering it out alone would still let the window
        // close; ignoring it is what makes the close fail.
        event->ignore();
        return true;
    }
};

// The answer is a sum of two independent bits: 1 when a course and a lesson are both set, 2 when a
// group screen exists. A lesson without a course counts for nothing, and all three together give 1
// + 2 = 3.
TEST(RoomMainForm, PollAnswersLessonAndGroupScreenBits) {
    UsePrivateSession();
    TestApp();
    TRoomMainForm form;
    const WindowHandle window = FindWindow(HostMainWindow.Class(), HostMainWindow.Title());
    ASSERT_NE(window, 0u);
    QTemporaryDir dir;
    auto course = std::make_unique<TSubject>();
    course->Folder = dir.path() + u'/';
    TLesson lesson(course.get(), 1);
    const struct {
        bool course;
        bool lesson;
        bool screen;
        LResult answer;
    } cases[] = {
        {false, false, false, 0}, {true, false, false, 0}, {false, true, false, 0},
        {true, true, false, 1},   {false, false, true, 2}, {true, true, true, 3},
    };
    for (const auto& c : cases) {
        {
            TModelLock lock;
            // One subject moves back and forth between the local pointer and the global as the
            // rows ask. Moving the pointer leaves the object where it is, so the pointer the
            // lesson was made with stays good.
            if (c.course && !CurrentSubject) CurrentSubject = std::move(course);
            if (!c.course && CurrentSubject) course = std::move(CurrentSubject);
            CurrentLesson = c.lesson ? &lesson : nullptr;
            ClearTeamScreens();
            if (c.screen) TeamScreens[1] = std::make_unique<TTeamScreen>(); // stays after its screen left
        }
        for (const LParam l : {0, 7})
            EXPECT_EQ(SendMessage(window, WM_SHELL_COMMAND, 1, l), c.answer)
                << c.course << c.lesson << c.screen;
    }
    TModelLock lock;
    // The global points at a lesson on this stack frame, so it must be cleared before the function
    // returns. The subject comes back to the local pointer, which outlives the lesson declared
    // after it.
    CurrentLesson = nullptr;
    if (CurrentSubject) course = std::move(CurrentSubject);
    ClearTeamScreens();
}

TEST(RoomMainForm, ExitRequestAnswersTwoWhenItClosesAndZeroWhenRefused) {
    UsePrivateSession();
    TestApp();
    TRoomMainForm form;
    form.show();
    const WindowHandle window = FindWindow(HostMainWindow.Class(), HostMainWindow.Title());
    TRefuseClose refuse;
    form.installEventFilter(&refuse);
    EXPECT_EQ(SendMessage(window, WM_SHELL_COMMAND, 2, 2), 0);
    EXPECT_TRUE(form.isVisible());
    form.removeEventFilter(&refuse);
    EXPECT_EQ(SendMessage(window, WM_SHELL_COMMAND, 2, 2), 2);
    EXPECT_FALSE(form.isVisible());
    // Other commands are answered 0.
    EXPECT_EQ(SendMessage(window, WM_SHELL_COMMAND, 9, 0), 0);
}

} // namespace
