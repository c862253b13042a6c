// The main window's part in the shell's commands and in a lesson's begin and end: the poll,
// the exit request, the dialogs' front and minimise commands, the six buttons with their
// guards, and the close query that ends a running class first.
#include "TRoomMainForm.h"

#include "FormRegistry.h"
#include "MediaControl.h"
#include "ModelLock.h"
#include "Named.h"
#include "ShellMessages.h"
#include "TDmMain.h"
#include "TLesson.h"
#include "TLessonWindows.h"
#include "TStudent.h"
#include "TSubject.h"
#include "TTeam.h"
#include "TZkDisplay.h"
#include "Utils.h"
#include "forms/course/TStudentForm.h"
#include "forms/over/TOverForm.h"
#include "forms/pick/TRouletteForm.h"
#include "forms/push/TPushForm.h"
#include "forms/questions/TAskForm.h"
#include "forms/signin/TSignInForm.h"
#include "forms/teamscreen/TTeamForm.h"
#include "forms/tools/TLessonForm.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>

namespace {

bool CourseOpen() {
    TModelLock lock;
    return CurrentSubject != nullptr;
}

bool LessonOpen() {
    TModelLock lock;
    return CurrentSubject && CurrentLesson;
}

bool Busy() {
    return DmMain && DmMain->IsBusy();
}

} // namespace

omx::platform::LResult TRoomMainForm::ShellCommand(omx::platform::WParam wParam,
                                                   omx::platform::LParam lParam) {
    switch (wParam) {
    case SC_POLL:
        return PollAnswer();
    case SC_EXIT:
        // The close may be refused (the teacher keeps the class going): 0 then. Otherwise the
        // answer reaches the shell before the loop ends.
        return close() ? SC_EXIT : 0;
    case SC_DIALOGS:
        if (lParam == SC_DIALOGS_MINIMISE)
            MinimizeOpenForms();
        else
            BringOpenFormToFront();
        return 0;
    case SC_BUTTON:
        ShellButton(lParam);
        return 0;
    default:
        return 0;
    }
}

// Guards, in this order, each failing in silence: (1) a registered dialog is open: it comes
// to the front instead; (2) a lesson is open; (3) the controller is not ending a lesson.
// Lesson: 1 and 3. Group screens: 1 only. The others: all three.
void TRoomMainForm::ShellButton(omx::platform::LParam button) {
    switch (button) {
    case SB_LESSON:
        ToggleLesson();
        return;
    case SB_MORE:
        OpenTool<TLessonForm>(false);
        return;
    case SB_ASK:
        OpenTool<TAskForm>(false);
        return;
    case SB_PICK:
        OpenRouletteForm();
        return;
    case SB_PUSH:
        OpenPushForm();
        return;
    case SB_TEAM:
        OpenTool<TTeamForm>(true);
        return;
    default:
        return;
    }
}

template <class Form> void TRoomMainForm::OpenTool(bool withoutLesson) {
    if (BringOpenFormToFront()) return;
    if (!withoutLesson && (!LessonOpen() || Busy())) return;
    // The dialog fills its registry slot itself.
    (new Form())->show();
    BringOpenFormToFront();
}

void TRoomMainForm::ToggleLesson() {
    if (BringOpenFormToFront()) return;
    if (Busy()) return;
    if (CourseOpen()) {
        if (AskEndOfClass() == TOverForm::Yes && DmMain) DmMain->EndLesson();
    } else {
        // As at the start: a modal dialog up (the first run's settings) is answered first, and
        // the course dialog follows it instead of opening behind it.
        OpenCourseDialog();
    }
    QCoreApplication::processEvents();
    BringOpenFormToFront();
}

void TRoomMainForm::OpenRouletteForm() {
    if (BringOpenFormToFront()) return;
    if (!LessonOpen() || Busy()) return;
    bool empty = true;
    {
        TModelLock lock;
        empty = !Students || Students->empty();
    }
    if (empty) {
        QMessageBox box(QMessageBox::Critical, QString(),
                        QStringLiteral("不能挑人：\n当前还没有学生加入本课堂，请稍后再试。"),
                        QMessageBox::Ok);
        Named(&box, "PickRefusedBox");
        box.setDefaultButton(QMessageBox::Ok);
        box.exec();
        return;
    }
    (new TRouletteForm())->show();
    BringOpenFormToFront();
}

void TRoomMainForm::OpenPushForm() {
    if (BringOpenFormToFront()) return;
    if (!LessonOpen() || Busy()) return;
    (new TPushForm())->show();
    BringOpenFormToFront();
}

int TRoomMainForm::AskEndOfClass() {
    raise();
    auto* form = new TOverForm();
    OverForm = form;
    const QPointer<TOverForm> alive(form);
    const int result = form->exec();
    // Closed by its buttons or its title bar, it frees itself; hidden any other way, too.
    if (alive) alive->deleteLater();
    return result;
}

void TRoomMainForm::FormCloseQuery(bool& canClose) {
    canClose = true;
    if (!CourseOpen()) return;
    if (AskEndOfClass() != TOverForm::Yes) {
        canClose = false;
        return;
    }
    if (DmMain) DmMain->EndLesson();
}

void TRoomMainForm::closeEvent(QCloseEvent* event) {
    bool canClose = true;
    FormCloseQuery(canClose);
    if (!canClose) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
    if (!event->isAccepted()) return;
    FClosed = true;
    // The main window's close ends the run. Before the run's loop (the first start's settings
    // dialog, or the notice of a broken settings file, is up) there is no loop to quit: they
    // end as their own buttons would, and with them the start-up.
    TLessonWindows::EndStartDialogs();
    QCoreApplication::quit();
}

void TRoomMainForm::LessonBeginEnded() {
    const bool open = LessonOpen();
    if (open) {
        quint64 generation = 0;
        {
            TModelLock lock;
            generation = ModelGeneration();
        }
        const QSize maxSize = MirrorMaxSize(*GetPrimaryMonitor());
        QTimer::singleShot(100, this, [this, generation, maxSize] { LessonBegun(generation, maxSize); });
    }
    // Asked again: the lesson may have ended meanwhile.
    SendToShell(int(WM_SHELL_NOTIFY), SN_LESSON, LessonOpen() ? 1 : 0);
}

void TRoomMainForm::LessonBegun(quint64 generation, QSize maxSize) {
    QString subject;
    {
        TModelLock lock;
        // A lesson ended (and perhaps another begun) since: nothing of this begin happens.
        if (ModelGeneration() != generation || !CurrentSubject || !CurrentLesson) return;
        subject = CurrentSubject->SubjectName;
    }
    if (!SignInForm) (new TSignInForm())->show();
    DebugLog(QStringLiteral("AirStarting...\n"));
    // Off the UI thread: the adapters' query and the receiver's start may take their time.
    std::erase_if(FMirrorStarts, [](const omx::platform::TWorker& start) { return start.Done(); });
    FMirrorStarts.emplace_back(QStringLiteral("mirror start")).Start([subject, maxSize] {
        MirrorStart(MirrorStartFor(subject, maxSize));
        DebugLog(QStringLiteral("AirStarted\n"));
    });
}

void TRoomMainForm::JoinMirrorStarts() {
    for (omx::platform::TWorker& start : FMirrorStarts)
        start.Join();
    FMirrorStarts.clear();
}

omx::platform::LResult TRoomMainForm::PollAnswer() const {
    TModelLock lock;
    const bool lessonOpen = CurrentSubject != nullptr && CurrentLesson != nullptr;
    return (lessonOpen ? PollLessonOpen : 0) | (TeamScreens.empty() ? 0 : PollHasGroupScreens);
}
