// The host's main window: an invisible layer over the teacher's desktop (frameless,
// maximised, stay-on-top, translucent, input-transparent) and the host's one mailbox. The
// shell finds it by its class and caption (HostMainWindow in SharedNames.h) and sends it its
// commands; the host's own threads post to it (HostMessages.h). Both reach WndProc on the UI
// thread, in the order they were posted. It is the dialogs' host (TFormHost) while it exists.
#pragma once

#include "TFormHost.h"
#include "ipc/IpcTypes.h"
#include "thread/Worker.h"

#include <QSize>
#include <QWidget>

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class TRandom;
class TAct;
class TStyleBook;
struct TUpgradeSettings;
class TUpgradeClient;
namespace omx::platform {
class AddressableWindow;
}

class TRoomMainForm : public QWidget, public TFormHost {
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
    // Waits for the mirroring receiver's starts that lessons' begins made: the run calls it
    // before it ends the receiver, so none starts one after. UI thread.
    void JoinMirrorStarts();
    // May the host close? While a course is open the teacher confirms the end of the class
    // (TOverForm) and the lesson ends first. UI thread.
    void FormCloseQuery(bool& canClose);
    // The window's close was accepted: the run ends, also when its loop has not begun yet.
    bool Closed() const { return FClosed; }

    // The shell's buttons (WM_SHELL_COMMAND 100, 1..6). UI thread.
    void ToggleLesson();
    void OpenRouletteForm();
    void OpenPushForm();
    // An activity's time is up: it is ended. A choice question without a correct option is
    // ended only after the teacher set one in the correct-answer dialog (modal); a time-up
    // that comes while that dialog is open waits for it to close. The activity is one of the
    // current lesson's. UI thread.
    void ActTimeUp(TAct* act);
    // The time-ups that came while a correct-answer dialog was open, once none is: whoever
    // closed such a dialog calls it (the answer wall's own, for one). UI thread.
    void RunQueuedTimeUps() override;
    // Flying question texts (Barrage.cpp). A new question of the current lesson flies across
    // the window from its right edge, at a random height and speed, in large red letters.
    void AddBarrage(qint32 askNumber);
    // Every 30 ms: each flying text moves left by its speed; one that has left the window,
    // or every one while the settings' barrage flag is off, is removed.
    void BarrageTimerTimer();
    // The flying texts and their speeds (pixels a tick).
    const std::map<QLabel*, int>& Barrages() const { return FBarrages; }
    // Where the heights and speeds come from; the process's random source unless set.
    void SetBarrageRandom(TRandom* random) { FRandom = random; }

    QTimer* BarrageTimer;

    // The update offer (Upgrade.cpp). Every reply of UpgradeHttp comes here on the UI thread:
    // a version list that names a newer version of this edition leads to the teacher's
    // question and, on Yes, to the installer's download; the installer, once it passed its
    // checks, runs after the host has closed the normal way. The host asks for no list
    // itself: the shell's update does.
    void UpgradeHttpRequestCompleted(QNetworkReply* reply);
    // Where updates come from: the shell's update setting unless set.
    void SetUpgradeSettings(const TUpgradeSettings& settings);
    // The running program's file name, which names the edition.
    QString ProgramFile;
    QNetworkAccessManager* UpgradeHttp;

    // Copies the teacher's screen, whole or an area the teacher selects, into "tmp.jpg" of
    // the program folder and returns its path; a visible push dialog is hidden meanwhile.
    // Empty when the area dialog closed without a selection (nothing is written then).
    // Throws std::runtime_error when the screen cannot be read or the file written.
    // (Screenshot.cpp)
    QString TakeScreenshot(bool whole) override;
    // The program folder, ending with a separator: where "tmp.jpg" lies.
    const QString& AppDir() const override { return FAppDir; }
    // The style sheet of the host's dialogs: MainStyle's.
    QString StyleSheet() const override;

    // Slide shows of other programs (SlideShow.cpp). The front-most slide-show window, 0
    // when none; a find sets the slide-show kind.
    quintptr FindSlideShowWindow();
    // Moves the slide show one slide forward (nonzero) or back; nothing without one.
    void SendSlideKey(int forward);
    // Every second: when a slide show appeared or went, the handheld hears the window state.
    void CheckTimerTimer();
    // A slide show was found at the last check (the window state's ppt). Any thread: the
    // window-state report may be made on a connection thread.
    bool SlideShowFlag() const { return FSlideShow.load(); }

    QTimer* CheckTimer;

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
    // About 300 ms after construction, or after the modal dialog up then has returned: the
    // course dialog unless a course is open or the dialog exists, then the foremost dialog to
    // the front.
    void OpenCourseDialog();

    // The time-up's steps for the current lesson's activity of that number, when the model
    // generation is still the given one (TimeUp.cpp).
    void EndTimedAct(qint32 actNumber, quint64 generation);
    void RefreshAfterTimeUp();
    // The timers that run from creation to the end of the process and the update client
    // (RoomTimers.cpp).
    void CreateTimers();

    omx::platform::AddressableWindow* FWindow = nullptr;
    QTimer* FCourseTimer = nullptr; // the course dialog's 300 ms, a child of the window
    // Time-ups that came while the correct-answer dialog was open: activity number and model
    // generation, oldest first.
    std::vector<std::pair<qint32, quint64>> FTimeUpQueue;
    std::atomic<bool> FSlideShow = false; // written by CheckTimerTimer on the UI thread only
    // Not owning: the labels are the window's children, freed by the timer or with it.
    std::map<QLabel*, int> FBarrages;
    TRandom* FRandom = nullptr;
    std::shared_ptr<const TUpgradeSettings> FUpgrade;
    std::unique_ptr<TUpgradeClient> FUpgradeClient; // made at the first reply
    // The program folder, ending with a separator.
    QString FAppDir;
    // The receiver's starts off the UI thread, one per lesson begin; the ended ones are joined
    // at the next. UI thread.
    std::list<omx::platform::TWorker> FMirrorStarts;
    bool FClosed = false;
};

// The main window of the run, set from its creation until its destruction.
inline TRoomMainForm* RoomMainForm = nullptr;
// The kind of the slide show last found: false for "PowerPoint", true for "WPS演示 幻灯片放映".
// UI thread.
inline bool SlideShowIsWps = false;
