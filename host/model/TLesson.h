// One lesson of a course: its activities, the students' questions, its groups and group
// chats, the second sign-in, the answer to GET_MAX and the lesson workbook. It names the
// work folder that everything the lesson stores on disk lies in.
#pragma once

#include "TBookWriter.h"
#include "TGroupMode.h"
#include "Typedef.h"

#include <QStringList>

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace omx3 {
class GetMaxRes;
}
class TAct;
class TGroupChat;
class TLessonWorkbook;
class TStudent;
class TSubject;
class TRandom;
class TTeam;
class TUserBase;
using TStudentSet = std::set<TStudent*>; // as in TAct.h

// One question or hand-raise of a student (or a group screen) in a lesson.
struct TAsk {
    TAsk(qint32 num, TUserBase* user, const QString& text, const QString& fileExt);

    qint32 num = 0;
    TUserBase* user = nullptr; // not owned
    TDateTime time = 0;
    QString text;
    // Suffix of the attachment with its dot, reduced to a safe extension; "" without one.
    QString fileExt;
    TDateTime readTime = 0;
    qint32 readState = 0; // 0 new, 1 read
    // Decided while the sender is surely alive: a group screen's record may be gone by the
    // time a dialog lists the ask, so only a student's is ever read through user.
    bool byStudent = false;
};

class TLesson : public TObject {
public:
    TLesson(TSubject* subject, qint32 num);
    ~TLesson() override;

    // The course folder followed by the lesson number; without a course, the private
    // temporary folder followed by the number. The folder exists afterwards.
    QString GetWorkDir() const;

    // Numbers and starts the activity, takes it over and keeps the list in CompareActs order.
    TAct* AddAct(std::unique_ptr<TAct> act, qint32 groupMode, std::unique_ptr<TStudentSet> students,
                 qint32 limitPrior, qint32 limitTime);

    // The activity with the last number (the one pushed last), or null. The act list is
    // sorted by status, so the last element is not necessarily the newest activity.
    TAct* GetLastAct() const;

    TAsk* AddAsk(TUserBase* user, const QString& text, const QString& fileExt);

    // The GET_MAX answer for a student and for a group screen; files of an attached answer
    // are appended to files when it is given. A student's `evaluate` is left to the handler
    // (the student's flowers); a screen's `max` is the number of the last group activity.
    std::unique_ptr<omx3::GetMaxRes> BuildMaxRes(TStudent* student, QStringList* files) const;
    std::unique_ptr<omx3::GetMaxRes> BuildTeamMaxRes(const TTeam* team, QStringList* files) const;

    // Sum of the full scores of the questions; sum of one student's answer scores.
    qint32 GetTotalScore() const;
    qint32 GetStudentScore(TStudent* student) const;

    // The second sign-in runs for 300 seconds from its start; a lesson has at most one.
    void StartSecondSignIn();
    bool IsSecondSignInStarted() const;
    bool IsSecondSignInOpen(TDateTime now = Now()) const;

    // Groups the lesson once: random, preset and teacher's groups place the roster by group
    // number, free choice leaves the groups empty for the students to choose. A second
    // grouping raises.
    void BuildTeams(TGroupMode mode, qint32 count, qint32 max);
    // The stored mode as what it means.
    TGroupMode GroupMode() const { return GroupModeOf(groupMode); }
    bool Grouped() const { return IsGrouped(GroupMode()); }

    // Writes "Lesson.xlsx" in the work folder, one sheet per activity, now on the calling
    // thread, after the write under way. False when the file could not be written (logged;
    // the next save tries again).
    bool SaveBook();
    // The same by group commit: the lesson's writer writes the change with every other made
    // before its write began; the ticket waits for it. A change that touched one activity's
    // sheet names it (`changed`), so the write builds only that sheet again; without one
    // every sheet is built again. Model lock held or not.
    TSaveTicket RequestBookSave(const TAct* changed = nullptr);
    // Ends the writer's thread after writing what is not stored yet; the owner's last SaveBook
    // still writes. Model lock held or not.
    void FinishBookWriter() { FBookWriter->Finish(); }
    // The lesson workbook's writer, to wait for outside the model lock. Model lock.
    std::shared_ptr<TBookWriter> BookWriter() const { return FBookWriter; }
    // Writes of "Lesson.xlsx" that ended (tests, benchmarks).
    quint64 BookWrites() const { return FBookWriter->Writes(); }

    TSubject* subject = nullptr;
    qint32 num = 0;
    TDateTime startTime = 0;
    TDateTime secondSignTime = 0;
    std::vector<std::unique_ptr<TAct>> acts;
    std::vector<std::unique_ptr<TAsk>> asks;
    qint32 lastActIdx = -1;
    std::unique_ptr<TLessonWorkbook> book;
    qint32 groupMode = 0;
    qint32 groupCnt = 0;
    qint32 groupMax = 0;
    std::unique_ptr<std::map<qint32, std::unique_ptr<TTeam>>> teams;
    std::unique_ptr<std::map<qint32, std::unique_ptr<TGroupChat>>> groupChats;

private:
    // Its snapshot fills book's sheets from the lesson (model lock held); stopped first
    // thing when the lesson goes.
    std::shared_ptr<TBookWriter> FBookWriter;
};

// The running lesson, or null; read and written with the model lock held.
extern TLesson* CurrentLesson;

// Something of the lesson that an old client (one that cannot show more than 9 groups or 6
// options, nor a group work) cannot show: its groups, a choice question of the lesson or of
// one of its papers, a group work. Model lock.
bool LessonBeyondOldClients(const TLesson& lesson);

// A student joining a lesson grouped at random: a group drawn from 1..groupCnt (1 without
// groups) and, when the group exists, a place among its members. Model lock.
void PlaceInRandomGroup(TStudent& student, TLesson& lesson, TRandom& random);
