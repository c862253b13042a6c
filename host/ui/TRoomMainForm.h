// The host's main window: an invisible layer over the teacher's desktop (frameless,
// maximised, stay-on-top, translucent, input-transparent) and the host's one mailbox. The
// shell finds it by its class and caption (HostMainWindow in SharedNames.h) and sends it its
// commands; the host's own threads post to it (HostMessages.h). Both reach WndProc on the UI
// thread, in the order they were posted.
#pragma once

#include "ipc/IpcTypes.h"

#include <QSize>
#include <QWidget>

class QLabel;
class TAct;
class TStyleBook;
namespace omx::platform {
class AddressableWindow;
}

class TRoomMainForm : public QWidget {
    Q_OBJECT
public:
    // appDir is the program folder ending with a separator ("Style.style" is looked for
    // there); empty: no style file.
    explicit TRoomMainForm(const QString& appDir = {}, QWidget* parent = nullptr);
    ~TRoomMainForm() override;

    // The window procedure: the shell's commands and the host's message table. UI thread.
    omx::platform::LResult WndProc(unsigned message, omx::platform::WParam wParam,
                                   omx::platform::LParam lParam);

    // A lesson began or ended (WM_LESSON_CHANGED): the shell is told whether one is open; at a
    // begin the sign-in board opens about 100 ms later and the mirroring receiver is asked to
    // start, both only while that lesson is still open.
    void LessonBeginEnded();
    // May the host close? While a course is open the teacher confirms the end of the class
    // (TOverForm) and the lesson ends first. UI thread.
    void FormCloseQuery(bool& canClose);

    // The shell's buttons (WM_SHELL_COMMAND 100, 1..6). UI thread.
    void ToggleLesson();
    void OpenRouletteForm();
    void OpenPushForm();
    // An activity's time is up: it is ended. The activity is one of the current lesson's.
    void ActTimeUp(TAct* act);
    // A new question to fly across the screen; the flying texts come later.
    void AddBarrage(qint32 askNumber);

    // Cuts the window to its visible children when no compositing manager draws its
    // transparency (nothing of it shows then when it shows nothing). Call after a child was
    // shown, hidden or moved.
    void UpdateShape();

    // The style book of the host's dialogs: built in, or "Style.style" of the program folder.
    TStyleBook* MainStyle;
    QLabel* VerLabel;

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // WM_SHELL_COMMAND.
    omx::platform::LResult ShellCommand(omx::platform::WParam wParam, omx::platform::LParam lParam);
    // WM_SHELL_COMMAND (100, button).
    void ShellButton(omx::platform::LParam button);
    // Opens the more-tools, questions or group-screen dialog (that one also without a lesson).
    template <class Form> void OpenTool(bool withoutLesson);
    // The end-of-class question, modal; its result (6: end the class).
    int AskEndOfClass();
    // About 100 ms after a lesson's begin: the sign-in board, then the receiver's start off
    // this thread, when the lesson of that generation is still open.
    void LessonBegun(quint64 generation, QSize maxSize);
    // WM_SHELL_COMMAND (1, x): bit 0 a lesson is open, bit 1 a group screen has logged in.
    omx::platform::LResult PollAnswer() const;
    // The table 1026..1047; false for a number without an action.
    bool RunTable(unsigned message, omx::platform::WParam wParam, omx::platform::LParam lParam);
    void ActPushed(qint32 actNumber);
    // WM_ACT_TIME_UP: the current lesson's activity of that number, when it has one.
    void ActTimeUpNumber(qint32 actNumber);
    void NewAsk(qint32 askNumber);
    // About 300 ms after construction: the course dialog unless a course is open or the
    // dialog exists, then the foremost dialog to the front.
    void OpenCourseDialog();

    omx::platform::AddressableWindow* FWindow = nullptr;
};

// The main window of the run, set from its creation until its destruction.
inline TRoomMainForm* RoomMainForm = nullptr;
