// The lesson controller: the one place that opens and ends a lesson. At start-up it brings
// the settings in ("Sys.bin", or the first-run dialog and a new file); during a lesson it
// pushes, ends and re-scores activities, starts the second sign-in and adds points, keeping
// the workbooks up to date; it answers the mirroring receiver's questions about a sender.
//
// Model access goes under the model lock (ModelLock.h), released before a push or a wait
// for the UI thread. Only the UI thread frees a course (EndLesson), so the UI thread may use
// an activity it looked up under the lock until it ends the lesson itself.
//
// No widget here: the dialogs it runs or closes and the messages it shows are asked of the
// UI through TLessonUi; the device server and the media engines it reaches through
// TLessonServices.
#pragma once

#include "TBookWriter.h"

#include <QObject>
#include <QString>

#include <memory>
#include <set>
#include <vector>

class TAct;
struct TActSpec;
class TContent;
class TLessonServices;
class TLessonUi;
class TStudent;
class TSubject;
using TStudentSet = std::set<TStudent*>; // as in TAct.h

// One entry of AddScores: a student and the points added to his lesson's performance.
struct TScoreEntry {
    TStudent* student = nullptr;
    qint32 points = 0;
};

class TDmMain : public QObject {
    Q_OBJECT
public:
    // appDir is the program folder, ending with a separator. A refused first-run dialog or a
    // settings file that cannot be written ends start-up (TStartupAbort); a file that does not
    // load is reported and the first-run dialog is offered again. ui outlives the controller;
    // without one no dialog can be asked, which counts as a refusal, and nothing is shown.
    // services outlive it too; without them a lesson has no device server and nothing to stop.
    TDmMain(const QString& appDir, TLessonUi* ui, TLessonServices* services, QObject* owner = nullptr);
    ~TDmMain() override;

    // Makes the course current (its next lesson was created before) and starts the device
    // server. False with the reason when the server's port cannot be opened; the course
    // stays current, so the lesson can still be ended. UI thread.
    [[nodiscard]] bool StartLesson(std::unique_ptr<TSubject> course, QString* error = nullptr);

    // Ends the lesson: closes the marking, request and question dialogs, stops the device
    // server (its deadlines and background pushes too), clears the chapters and the
    // applications, tells the shell, closes the lesson's other dialogs,
    // saves both workbooks and frees the course, posts WM_LESSON_CHANGED, stops every screen
    // push and the broadcast. Every step runs even
    // when an earlier one failed; the first failure is rethrown at the end. A failed save is
    // shown to the teacher. Busy while it runs. UI thread.
    void EndLesson();
    bool IsBusy() const { return FBusy; }

    // A current course and a current lesson exist. Any thread.
    bool IsLessonOpen() const;

    // Has the course workbook rewritten by its writer when a course is open; a device's
    // request waits for the ticket before it answers. The arguments are not used. Any thread.
    TSaveTicket RefreshStatistics(TStudent* student, int state);

    // The lesson's one second sign-in: started, saved and announced (WM_SECOND_SIGNIN) once.
    void StartSecondSignIn();

    // Numbers and starts the caller's activity in the current lesson and pushes it; without a
    // lesson the activity is dropped. UI thread.
    void PushAct(std::unique_ptr<TAct> act, qint32 groupMode, std::unique_ptr<TStudentSet> targets,
                 qint32 limitPrior, qint32 limitTime);

    // Scores the activity; with a course open also finishes it, has both workbooks written,
    // posts WM_ACT_ENDED and pushes its close. UI thread; act is one of the current lesson's (or,
    // without a course, one the caller owns).
    void EndAct(TAct* act);

    // Re-scores the activity and has both workbooks written; the device's answer waits for the
    // ticket. A connection thread (whose activity lives until the server has stopped), or any
    // thread holding the model lock.
    TSaveTicket AnswerSubmitted(TAct* act, TStudent* student);

    // Pushes the correct answer (of sub, one of the activity's items, or of the activity when
    // null) when a course is open. UI thread.
    void PushActCorrect(TAct* act, TContent* sub);

    // Adds points to the students' performance in this lesson and has the course workbook
    // written once; kind and value are not used. UI thread.
    void AddScores(const std::vector<TScoreEntry>& list, int kind, qint64 value);
    void AddScore(TStudent* student, qint32 points);

    // The mirroring receiver's questions, asked on its own threads: may the sender at this
    // address mirror, and the caption of its window. An IPv4-mapped IPv6 address is the
    // same sender as its IPv4 form.
    bool IsMirrorSenderAllowed(const QString& address) const;
    QString GetMirrorSenderName(const QString& address) const;

    // The teacher's push from the push dialog: the record's activity (DATA a material,
    // OPTION_QUESTION a choice question, REPLY_QUESTION an open question; another content type
    // raises and uses no number) numbered after the lesson's last in the sequence PushAct
    // shares, appended to the current lesson, pushed, and both workbooks written. The limits,
    // targets and group mode are the record's as given, for every kind. Nothing without a
    // course. UI thread.
    void CreateAct(TActSpec spec);

private:
    void RunFirstRunDialog(const QString& path, bool replacingBrokenFile);
    // EndLesson's course step: dialogs closed, workbooks saved, course freed, the main window
    // told. Nothing without a course.
    void EndCourse();

    TLessonUi* const FUi;
    TLessonServices* const FServices;
    // True while EndLesson runs; UI thread only.
    bool FBusy = false;
};

// The one lesson controller of the run, set while it exists.
inline TDmMain* DmMain = nullptr;
