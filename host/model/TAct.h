// One activity of a lesson: the content pushed to the devices, its number, times and
// answer rules. Its status is computed from the times, never stored.
#pragma once

#include "TResourceOwner.h"
#include "Typedef.h"

#include <QStringList>

#include <memory>
#include <set>

namespace omx3 {
class ActPb;
class GetAnswerRes;
} // namespace omx3

class TAnswer;
class TContent;
class TLesson;
class TStudent;
class TTeam;

using TStudentSet = std::set<TStudent*>; // ordered by identity; owns no student

// What a new activity is made of: its content and its answer rules. The fields after the
// content type matter only for the kinds that hold them (score, options and correct flags a
// choice question, reply type an open question); the rest stay at their defaults. Every field
// has one, so a designated initializer names only what it sets.
struct TActSpec {
    qint32 contentType = 0; // DATA, OPTION_QUESTION or REPLY_QUESTION
    qint32 groupMode = 0;   // above 0: the students answer in groups
    QString name{};
    qint32 mimeType = 0;
    QString text{};
    QString file{}; // empty: a text-only content
    qint32 limitPrior = 0;
    qint32 limitTime = 0;
    std::unique_ptr<TStudentSet> targets{}; // null = all students
    qint32 score = 0;
    qint32 optionCount = 0;
    bool multiple = false;
    QString correctFlags{};
    qint32 replyType = 0;
    qint64 contentId = 0;
    qint64 resourceId = 0;
};

class TAct : public TObject, public TContentHolder {
public:
    // Takes the record's targets. Raises "Unknow ContentType" for a content type other than DATA,
    // OPTION_QUESTION or REPLY_QUESTION.
    TAct(TLesson* lesson, qint64 id, qint32 seq, TActSpec spec);
    ~TAct() override;

    // AS_IDLE (0), AS_ACTIVE (1) or AS_CLOSED (3).
    qint32 GetStatus() const;
    void Start(qint32 seq, std::unique_ptr<TStudentSet> students, qint32 limitPrior, qint32 limitTime,
               qint32 groupMode);
    TAnswer* GetAnswer(TStudent* student) const;
    // Seconds left of the time limit, or -1 without a limit.
    qint32 GetRemainSeconds() const;
    void ScoreAnswers();
    void Finish();

    void FillPb(omx3::ActPb& pb, QStringList* files, TStudent* student);
    void FillTeamPb(omx3::ActPb& pb, QStringList* files, TTeam* team);
    void FillAnswerPb(omx3::GetAnswerRes& res, QStringList* files, TStudent* student);

    // The lesson folder and the activity number; the folder is not created here.
    QString GetWorkDir() const;
    bool HasPendingFile() const;
    // Materials and questions lie in the lesson folder, answers in the activity's own.
    QString ContentDir() const override;
    QString AnswerDir() const override;

    TLesson* lesson = nullptr; // not owned
    qint64 id = 0;
    qint32 actType = 0;
    qint32 seq = 0;
    TDateTime startTime = 0;
    TDateTime endTime = 0;
    qint32 limitPrior = 0;
    qint32 limitTime = 0;
    std::unique_ptr<TStudentSet> students; // null = all students
    qint32 groupMode = 0;
    bool isLackScore = false;
    bool isOrderOption = false;
    bool isOrderPaper = false;
    std::unique_ptr<TContent> content;
    bool extendReply = false;
    bool voteClosed = false;
    bool marking = false;      // peer marking of its answers one by one has started
    void* itemFrame = nullptr; // the push dialog's row; not owned, never dereferenced here

private:
    void FillCommon(omx3::ActPb& pb) const;
};

// Sort order of a lesson's activities: closed first (by number), then running, then idle.
int CompareActs(const TAct* a, const TAct* b);

// A file of the content that has not been received completely.
bool ContentHasPendingFile(const TContent* content);
