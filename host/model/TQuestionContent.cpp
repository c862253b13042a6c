/*
 * Keeps the answers to one question and finds the one that counts for a student. Record stores an
 * answer under the student's account and, in group mode, also points his group at it. GetAnswer
 * looks it up by group or by student after the same IsGroupMode test, and the fill methods copy
 * what is found into messages. Methods here call one another while holding the model lock, so one
 * thread must be able to take it again. The answers returned stay owned by studentAnswers.
 */
#include "TQuestionContent.h"

#include "Communal.pb.h"
#include "LessonBiz.pb.h"
#include "ModelLock.h"
#include "TAct.h"
#include "TAnswer.h"
#include "TDataResource.h"
#include "TLesson.h"
#include "TStudent.h"
#include "TTeam.h"

TQuestionContent::TQuestionContent(TObject* owner_, qint64 id_, const QString& name_, qint32 contentType_,
                                   qint64 resId, qint32 mimeType, const QString& text,
                                   const QString& fileName)
    : TDataContent(owner_, id_, name_, resId, contentType_, mimeType, text, fileName) {}

TQuestionContent::~TQuestionContent() {
    // teamAnswers points into studentAnswers, so it goes first and is not left with dangling
    // pointers.
    teamAnswers.reset();
    studentAnswers.reset();
}

void TQuestionContent::FillPbWithAnswers(omx3::ContentPb& pb, QStringList* files, TStudent* filter) {
    TContent::FillPbWithAnswers(pb, files, filter);
}

void TQuestionContent::FillAnswerPb(omx3::GetAnswerRes& res, QStringList* files, TStudent* student) {
    TModelLock lock;
    if (const TAnswer* answer = GetAnswer(student)) answer->FillPb(*res.mutable_answer(), files, false);
}

void TQuestionContent::FillMaxAnswer(omx3::GetMaxRes& res, const TAnswer* answer, QStringList* files) {
    if (answer) answer->FillPb(*res.mutable_answer(), files, false);
}

// Names are compared without regard to case, so "A.jpg" and "a.jpg" count as the same file. The
// student's own answer is skipped.
bool TQuestionContent::HoldsFileOfAnother(const TStudent* student, const QString& fileName) const {
    TModelLock lock;
    if (studentAnswers)
        for (const auto& [account, answer] : *studentAnswers)
            if (answer->student != student && answer->answerData &&
                answer->answerData->fileName.compare(fileName, Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

// Nothing to wait for counts as complete: no answer, or one without a data resource. In group mode
// it is the group's answer that is tested.
bool TQuestionContent::IsAnswerComplete(TStudent* student) const {
    TModelLock lock;
    const TAnswer* answer = GetAnswer(student);
    return !answer || !answer->answerData || answer->answerData->transferState == TTransferState::Complete;
}

bool TQuestionContent::TakesAnswers() const {
    return true;
}

qint32 TQuestionContent::FullScore() const {
    TModelLock lock;
    return score;
}

TAct* TQuestionContent::OwnerAct() const {
    // The owner is an activity or an evaluation plan, held as the root object both derive from.
    return dynamic_cast<TAct*>(owner);
}

bool TQuestionContent::IsGroupMode() const {
    TModelLock lock;
    const TAct* act = OwnerAct();
    if (!act) return false;
    return act->groupMode > 0 || (act->content && act->content->contentType == omx3::GROUP_WORK);
}

TAnswer* TQuestionContent::GetAnswer(TStudent* student) const {
    TModelLock lock;
    if (!student) return nullptr;
    // There is no fallback to the student's own answer: a group without an entry gives null even
    // if he has answered, for example when his groupId has changed since.
    if (IsGroupMode()) return GetTeamAnswer(student->groupId);
    if (!studentAnswers) return nullptr;
    const auto it = studentAnswers->find(student->account);
    return it == studentAnswers->end() ? nullptr : it->second.get();
}

qint32 TQuestionContent::AnswerCount(bool byGroup) const {
    TModelLock lock;
    if (byGroup) return teamAnswers ? qint32(teamAnswers->size()) : 0;
    return studentAnswers ? qint32(studentAnswers->size()) : 0;
}

TAnswer* TQuestionContent::GetTeamAnswer(qint32 groupId) const {
    TModelLock lock;
    if (!teamAnswers) return nullptr;
    const auto it = teamAnswers->find(QString::number(groupId));
    return it == teamAnswers->end() ? nullptr : it->second;
}

TAnswer* TQuestionContent::Record(TStudent* student, const std::function<std::unique_ptr<TAnswer>()>& create,
                                  const std::function<void(TAnswer&)>& update) {
    TModelLock lock;
    if (!studentAnswers) studentAnswers = std::make_unique<std::map<QString, std::unique_ptr<TAnswer>>>();
    TAnswer* answer = nullptr;
    const auto it = studentAnswers->find(student->account);
    if (it == studentAnswers->end()) {
        // Built before the map is touched, so an exception in create leaves no empty entry for
        // later lookups to dereference.
        std::unique_ptr<TAnswer> created = create();
        answer = created.get();
        studentAnswers->emplace(student->account, std::move(created));
    } else {
        answer = it->second.get();
        update(*answer);
    }
    // The latest answer counts for the group: if A and then B of group 3 answer, key "3" points at
    // B's answer, while A's stays in studentAnswers.
    if (IsGroupMode()) {
        if (!teamAnswers) teamAnswers = std::make_unique<std::map<QString, TAnswer*>>();
        (*teamAnswers)[QString::number(student->groupId)] = answer;
    }
    return answer;
}

void TQuestionContent::FillRecordedAnswers(const std::function<omx3::AnswerPb*()>& add, QStringList* files,
                                           TStudent* filter) const {
    TModelLock lock;
    if (IsGroupMode()) {
        if (!teamAnswers) return;
        // Not null here, since IsGroupMode is true only with an owning activity.
        const TAct* act = OwnerAct();
        const TLesson* lesson = act->lesson;
        for (const auto& [key, answer] : *teamAnswers) {
            bool isNumber = false;
            const qint32 groupId = key.toInt(&isNumber);
            // In group mode the filter selects the student's whole group, so every member gets a
            // record, not he alone.
            if (!isNumber || (filter && filter->groupId != groupId)) continue;
            if (!lesson || !lesson->teams) continue;
            const auto team = lesson->teams->find(groupId);
            if (team == lesson->teams->end()) continue;
            // Every member gets the group's answer; its files travel once.
            QStringList throwaway;
            bool first = true;
            for (TStudent* member : team->second->members) {
                answer->FillPbForMember(*add(), member, first ? files : &throwaway, true);
                first = false;
            }
        }
        return;
    }
    if (!studentAnswers) return;
    for (const auto& [key, answer] : *studentAnswers)
        if (!filter || answer->student == filter) answer->FillPb(*add(), files, true);
}

// Goes by each student's present groupId and not by teamAnswers, so it also works outside group
// mode and lists each member's own answer.
void TQuestionContent::FillMemberAnswers(const std::function<omx3::AnswerPb*()>& add, QStringList* files,
                                         TTeam* team) const {
    TModelLock lock;
    if (!studentAnswers || !team) return;
    for (const auto& [key, answer] : *studentAnswers)
        if (answer->student && answer->student->groupId == team->id) answer->FillPb(*add(), files, false);
}
