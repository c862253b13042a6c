// The lesson controller's lesson: its start and its end, the second sign-in, activities
// pushed, ended and re-scored, and points.
#include "TDmMain.h"

#include "HostMessages.h"
#include "ModelLock.h"
#include "ShellMessages.h"
#include "TAct.h"
#include "TChapter.h"
#include "TLesson.h"
#include "TLessonServices.h"
#include "TLessonUi.h"
#include "TStudent.h"
#include "TSubject.h"
#include "Utils.h"

#include <QLoggingCategory>
#include <QScopeGuard>

#include <exception>
#include <functional>

Q_LOGGING_CATEGORY(lcLesson, "omx.host.lesson")

namespace {

bool CourseOpen() {
    TModelLock lock;
    return CurrentSubject != nullptr;
}

} // namespace

bool TDmMain::StartLesson(std::unique_ptr<TSubject> course, QString* error) {
    {
        TModelLock lock;
        // A course still current would be freed here with its holders already taken by the
        // new one (the main window opens the course dialog only between lessons).
        CurrentSubject = std::move(course);
        // A write that fails while devices wait for it is told to the teacher as the lesson
        // end's failed save is, once until a write stores again.
        if (CurrentSubject)
            CurrentSubject->NoticeWriteFailures([this](const QString& file) {
                QMetaObject::invokeMethod(
                    this,
                    [this, file] {
                        if (FUi) FUi->ShowSaveFailure(file);
                    },
                    Qt::QueuedConnection);
            });
    }
    FBusy = false;
    if (!FServices) return true;
    QString reason;
    if (FServices->StartDeviceServer(&reason)) return true;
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
    step("marking", [this] {
        if (FUi) FUi->CloseMarkingForms();
    });
    step("requests and questions", [this] {
        if (FUi) FUi->CloseRequestForms();
    });
    // The server next: once its connection threads are joined, no handler holds a lesson
    // object. It refuses their waits for this thread before it joins them.
    step("device server", [this] {
        if (FServices) FServices->StopDeviceServer();
    });
    step("chapters", [] { TChapter::ClearAll(); });
    DebugLog(QStringLiteral("DmMain::LessonEnd::1\n"));
    step("applications", [] { ClearApplicants(); });
    step("shell", [] { SendToShell(int(WM_SHELL_NOTIFY), SN_FLASH_MORE, 0); });
    step("course", [this] { EndCourse(); });
    step("screen push", [this] {
        if (FServices) FServices->StopScreenPush();
    });
    step("broadcast", [this] {
        if (FServices) FServices->StopBroadcast();
    });
    if (firstError) std::rethrow_exception(firstError);
}

void TDmMain::EndCourse() {
    if (!CourseOpen()) return;
    // The lesson's dialogs go before the course they show.
    if (FUi) FUi->CloseLessonForms();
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
    if (saved) return;
    qCWarning(lcLesson).noquote() << "lesson end: the course was not saved to" << file;
    if (FUi) FUi->ShowSaveFailure(file);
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
    if (FServices) FServices->PushAct(added);
}

void TDmMain::EndAct(TAct* act) {
    {
        TModelLock lock;
        act->ScoreAnswers();
        if (!CurrentSubject) return;
        act->Finish();
        CurrentSubject->RequestStatistics(true, act);
    }
    PostToMainWindow(WM_ACT_ENDED);
    if (FServices) FServices->PushActClose(act);
}

TSaveTicket TDmMain::AnswerSubmitted(TAct* act, TStudent*) {
    TModelLock lock;
    act->ScoreAnswers();
    return CurrentSubject ? CurrentSubject->RequestStatistics(true, act) : TSaveTicket();
}

void TDmMain::PushActCorrect(TAct* act, TContent* sub) {
    if (CourseOpen() && FServices) FServices->PushActCorrect(act, sub);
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
