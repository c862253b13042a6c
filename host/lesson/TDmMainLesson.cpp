// The lesson controller's lesson: its start and its end, the second sign-in, activities
// pushed, ended and re-scored, and points.
#include "TDmMain.h"

#include "FormRegistry.h"
#include "HostMessages.h"
#include "ModelLock.h"
#include "ShellMessages.h"
#include "TAct.h"
#include "TChapter.h"
#include "TDmServer.h"
#include "TLesson.h"
#include "TStudent.h"
#include "TSubject.h"
#include "Utils.h"
#include "forms/TCorrectForm.h"
#include "forms/TGroupScoreForm.h"
#include "forms/TTeacherMarkForm.h"

#include <QLoggingCategory>
#include <QMessageBox>
#include <QScopeGuard>

#include <exception>

Q_LOGGING_CATEGORY(lcLesson, "omx.host.lesson")

namespace {

bool CourseOpen() {
    TModelLock lock;
    return CurrentSubject != nullptr;
}

// The lesson's dialogs go before the course they show: each leaves its slot at once, so no
// message handled meanwhile reaches it. The group-screen dialog belongs to no lesson. An open
// correct-answer dialog closes past its close query; whoever runs it finds its activity gone.
void CloseLessonForms() {
    if (auto* form = qobject_cast<TCorrectForm*>(CorrectForm.data())) form->CloseForLessonEnd();
    for (QPointer<QWidget>* slot : FormRegistry) {
        if (slot == &TeamForm) continue;
        QWidget* form = slot->data();
        if (!form) continue;
        *slot = nullptr;
        form->hide();
        form->deleteLater();
    }
}

// The requests and the questions list what the applications map and the lesson hold: they
// go before either does, leaving their slots at once like the lesson's other dialogs.
void CloseRequestForms() {
    for (QPointer<QWidget>* slot : {&ApplyForm, &AskForm}) {
        QWidget* form = slot->data();
        if (!form) continue;
        *slot = nullptr;
        form->hide();
        form->deleteLater();
    }
}

// The marking dialogs end the normal way while the devices are still connected: they hear that
// the marking is over, and the picked students' results reach the course before it is saved.
// Each leaves its slot at once, so no message handled meanwhile reaches it.
void CloseMarkingForms() {
    for (QPointer<QWidget>* slot : {&MarkForm, &TeacherMarkForm, &GroupScoreForm}) {
        QWidget* form = slot->data();
        if (!form) continue;
        form->close();
        *slot = nullptr;
        form->hide();
        form->deleteLater();
    }
}

void ShowSaveFailure(const QString& file) {
    auto* box = new QMessageBox(
        QMessageBox::Warning, QStringLiteral("下课"),
        QStringLiteral("课程记录未能保存到：\n%1\n\n请检查磁盘空间和文件夹的写入权限。").arg(file),
        QMessageBox::Ok);
    box->setObjectName(QStringLiteral("SaveFailedBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Not modal: the lesson's end must not wait inside a nested loop for the teacher.
    box->show();
}

} // namespace

bool TDmMain::StartLesson(std::unique_ptr<TSubject> course, QString* error) {
    {
        TModelLock lock;
        // A course still current would be freed here with its holders already taken by the
        // new one (the main window opens the course dialog only between lessons).
        CurrentSubject = std::move(course);
    }
    FBusy = false;
    if (!DmServer) return true;
    QString reason;
    if (DmServer->StartServer(&reason)) return true;
    qCWarning(lcLesson).noquote() << "device server not started:" << reason;
    if (error) *error = reason;
    return false;
}

void TDmMain::EndLesson() {
    FBusy = true;
    const auto notBusy = qScopeGuard([this] { FBusy = false; });
    std::exception_ptr firstError;
    auto step = [&firstError](const char* name, const std::function<void()>& run) {
        try {
            run();
        } catch (const std::exception& e) {
            qCWarning(lcLesson) << "lesson end:" << name << "failed:" << e.what();
            if (!firstError) firstError = std::current_exception();
        } catch (...) {
            qCWarning(lcLesson) << "lesson end:" << name << "failed";
            if (!firstError) firstError = std::current_exception();
        }
    };
    step("marking", [] { CloseMarkingForms(); });
    step("requests and questions", [] { CloseRequestForms(); });
    // The server next: once its connection threads are joined, no handler holds a lesson
    // object. It refuses their waits for this thread before it joins them.
    step("device server", [] {
        if (DmServer) DmServer->StopServer();
    });
    step("chapters", [] { TChapter::ClearAll(); });
    DebugLog(QStringLiteral("DmMain::LessonEnd::1\n"));
    step("applications", [] { ClearApplicants(); });
    step("shell", [] { SendToShell(int(WM_SHELL_NOTIFY), SN_FLASH_MORE, 0); });
    step("course", [this] { EndCourse(); });
    step("screen push", [] {
        if (DmServer && DmServer->Hooks().StopScreenPush) DmServer->Hooks().StopScreenPush();
    });
    step("broadcast", [this] {
        if (StopBroadcast) StopBroadcast();
    });
    if (firstError) std::rethrow_exception(firstError);
}

void TDmMain::EndCourse() {
    if (!CourseOpen()) return;
    CloseLessonForms();
    bool saved = true;
    QString file;
    {
        TModelLock lock;
        if (!CurrentSubject) return;
        file = CurrentSubject->FileName;
        // Freed even after a failed save: the lesson is over either way, and the teacher is
        // told which file missed it.
        const auto freeCourse = qScopeGuard([] {
            // Everything that still names a lesson object by pointer or number sees the
            // generation move on before the objects go.
            AdvanceModelGeneration();
            CurrentSubject.reset();
        });
        // After the writers' writes under way, so this one is the last: the connections are
        // closed by now, nothing changes the lesson any more.
        saved = CurrentSubject->SaveStatistics(true);
    }
    PostToMainWindow(WM_LESSON_CHANGED);
    if (!saved) ShowSaveFailure(file);
}

bool TDmMain::IsLessonOpen() const {
    TModelLock lock;
    return CurrentSubject && CurrentLesson;
}

TSaveTicket TDmMain::RefreshStatistics(TStudent*, int) {
    TModelLock lock;
    return CurrentSubject ? CurrentSubject->RequestStatistics(false) : TSaveTicket();
}

void TDmMain::StartSecondSignIn() {
    {
        TModelLock lock;
        if (!CurrentSubject || !CurrentLesson || CurrentLesson->IsSecondSignInStarted()) return;
        CurrentLesson->StartSecondSignIn();
        CurrentSubject->RequestStatistics(false);
    }
    PostToMainWindow(WM_SECOND_SIGNIN);
}

void TDmMain::PushAct(std::unique_ptr<TAct> act, qint32 groupMode, std::unique_ptr<TStudentSet> targets,
                      qint32 limitPrior, qint32 limitTime) {
    TAct* added = nullptr;
    {
        TModelLock lock;
        if (!CurrentSubject || !CurrentLesson || !act) return;
        added = CurrentLesson->AddAct(std::move(act), groupMode, std::move(targets), limitPrior, limitTime);
    }
    if (DmServer) DmServer->PushAct(added);
}

void TDmMain::EndAct(TAct* act) {
    {
        TModelLock lock;
        act->ScoreAnswers();
        if (!CurrentSubject) return;
        act->Finish();
        CurrentSubject->RequestStatistics(true);
    }
    PostToMainWindow(WM_ACT_ENDED);
    if (DmServer) DmServer->PushActClose(act);
}

TSaveTicket TDmMain::AnswerSubmitted(TAct* act, TStudent*) {
    TModelLock lock;
    act->ScoreAnswers();
    return CurrentSubject ? CurrentSubject->RequestStatistics(true) : TSaveTicket();
}

void TDmMain::PushActCorrect(TAct* act, TContent* sub) {
    if (CourseOpen() && DmServer) DmServer->PushActCorrect(act, sub);
}

void TDmMain::AddScores(const std::vector<TScoreEntry>& list, int, qint64) {
    TModelLock lock;
    if (!CurrentSubject) return;
    for (const TScoreEntry& entry : list)
        if (entry.student) entry.student->lessonScore += entry.points;
    CurrentSubject->RequestStatistics(false);
}

void TDmMain::AddScore(TStudent* student, qint32 points) {
    TModelLock lock;
    if (!CurrentSubject) return;
    student->lessonScore += points;
    CurrentSubject->RequestStatistics(false);
}
