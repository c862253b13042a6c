/*
 * Keeps the answers to a choice question as strings of '0' and '1' flags, scores them and writes
 * question, answers and scores into protobuf messages. Submitted and planned answers go through
 * PutChoice or PutAnswerPb, which record the reply and then let ScoreAtRecording score it if the
 * activity has already closed; ScoreAnswers scores the whole set in one go. Both scorers rely on
 * Matches and give full score or nothing, with limitPrior capping how many answers earn it. Group
 * activities use teamAnswers, others studentAnswers.
 */
#include "TOptionQuestionContent.h"

#include "Communal.pb.h"
#include "LessonBiz.pb.h"
#include "ModelLock.h"
#include "TAct.h"
#include "TAnswer.h"
#include "TDataResource.h"
#include "TLesson.h"
#include "TStudent.h"
#include "TTeam.h"

#include <algorithm>
#include <vector>

TOptionQuestionContent::TOptionQuestionContent(TObject* owner_, qint64 id_, const QString& name_,
                                               qint64 resId, qint32 mimeType, const QString& text,
                                               const QString& fileName, qint32 optionNum_, bool isMult_,
                                               qint32 score_, const QString& corrects_)
    : TQuestionContent(owner_, id_, name_, omx3::OPTION_QUESTION, resId, mimeType, text, fileName),
      optionNum(optionNum_), isMult(isMult_), corrects(corrects_),
      options(std::make_unique<std::map<qint32, std::unique_ptr<TOptionItem>>>()) {
    score = score_;
}

TOptionQuestionContent::~TOptionQuestionContent() = default;

bool TOptionQuestionContent::HasCorrect() const {
    TModelLock lock;
    return corrects.contains(u'1');
}

// The letters must be equal as a whole, so a multiple choice with one right option missing earns
// nothing. The answer must already hold its data.
bool TOptionQuestionContent::Matches(const TAnswer& answer) const {
    return OptionFlagsToLetters(answer.answerData->data) == OptionFlagsToLetters(corrects);
}

// A fresh choice counts as unscored and unmarked, as a new answer would.
static void ResetForNewChoice(TAnswer& answer) {
    answer.score = 0;
    answer.markTime = 0;
    answer.receivedMarks.clear();
    answer.givenMarks.clear();
}

// Record either makes the answer or passes the existing one to the second lambda, so answering
// again replaces the reply and clears its score and marks. Scoring comes last because it needs the
// new flags and a score reset to 0.
TAnswer* TOptionQuestionContent::PutChoice(TStudent* student, const QString& choice) {
    TModelLock lock;
    TAnswer* answer = Record(
        student, [&] { return std::make_unique<TAnswer>(this, student, omx3::MT_TEXT, choice, QString()); },
        [&](TAnswer& existing) {
            existing.SetReply(student, omx3::MT_TEXT, choice, QString());
            ResetForNewChoice(existing);
        });
    ScoreAtRecording(*answer);
    return answer;
}

TAnswer* TOptionQuestionContent::PutAnswerPb(TStudent* student, const omx3::DataResourcePb& data,
                                             qint64 answerId) {
    TModelLock lock;
    TAnswer* answer = Record(
        student, [&] { return std::make_unique<TAnswer>(this, student, answerId, data); },
        [&](TAnswer& existing) {
            existing.AssignPb(student, data, answerId);
            ResetForNewChoice(existing);
        });
    ScoreAtRecording(*answer);
    return answer;
}

TAnswer* TOptionQuestionContent::StoreAnswer(TStudent* student, const omx3::SubmitAnswerPb& answer, qint32,
                                             TAnswerFiles&) {
    const omx3::DataResourcePb& r = answer.answer();
    // A resource with an id is stored from the message along with its answer id. Null is returned
    // here although the answer was recorded; only plain flags give the answer back.
    if (r.id() > 0) {
        PutAnswerPb(student, r, answer.answerid());
        return nullptr;
    }
    QString flags = QString::fromUtf8(r.data().data(), qsizetype(r.data().size()));
    // Filled on the right so that each flag keeps its option: "01" still means B. A longer string
    // is left uncut.
    if (flags.size() < ChoiceFlagCount) flags = flags.leftJustified(ChoiceFlagCount, u'0');
    return PutChoice(student, flags);
}

void TOptionQuestionContent::StorePlanAnswer(TStudent* student, const omx3::DataResourcePb& data, qint32,
                                             TAnswerFiles&) {
    const QString text = QString::fromUtf8(data.data().data(), qsizetype(data.data().size()));
    PutChoice(student, text.leftJustified(ChoiceFlagCount, u'0'));
}

bool TOptionQuestionContent::BeyondOldClients() const {
    constexpr qint32 OldClientMaxOptions = 6;
    TModelLock lock;
    return optionNum > OldClientMaxOptions;
}

// HasCorrect takes the model lock again inside this one, so the lock has to be re-entrant.
bool TOptionQuestionContent::AsksForCorrectAtEnd() const {
    TModelLock lock;
    return !HasCorrect() && optionNum > 0;
}

// An answer that arrives after the activity closed (delayed submission) is scored at once.
void TOptionQuestionContent::ScoreAtRecording(TAnswer& answer) {
    const TAct* act = OwnerAct();
    // Before closing, the answer keeps its score of 0 and no mark time.
    if (!act || act->GetStatus() != omx3::AS_CLOSED) return;
    if (Matches(answer)) {
        if (act->limitPrior <= 0) {
            answer.score = score;
        } else {
            // Counts the places already taken. With limitPrior 3, a late right answer earns the
            // score when two others have scored and 0 when three have. This answer's own score
            // must be 0 by now, or it would count against itself.
            qint64 scored = 0;
            if (act->groupMode > 0) {
                if (teamAnswers)
                    for (const auto& [key, a] : *teamAnswers)
                        scored += a->score > 0 ? 1 : 0;
            } else if (studentAnswers) {
                for (const auto& [key, a] : *studentAnswers)
                    scored += a->score > 0 ? 1 : 0;
            }
            answer.score = scored < act->limitPrior ? score : 0;
        }
    } else {
        answer.score = 0;
    }
    answer.markTime = Now();
}

// Scores all recorded answers from scratch, so it can run again with another limit. In a group
// activity each group's answer is scored once.
void TOptionQuestionContent::ScoreAnswers(qint32 limitPrior) {
    TModelLock lock;
    if (!OwnerAct()) return;
    std::vector<TAnswer*> answers;
    if (IsGroupMode()) {
        if (!teamAnswers) return;
        for (const auto& [key, a] : *teamAnswers)
            answers.push_back(a);
    } else {
        if (!studentAnswers) return;
        for (const auto& [key, a] : *studentAnswers)
            answers.push_back(a.get());
    }
    // Without a limit every matching answer earns the score, whatever its time.
    if (limitPrior < 1) {
        for (TAnswer* a : answers)
            a->score = (score >= 1 && Matches(*a)) ? score : 0;
        return;
    }
    std::vector<TAnswer*> matching;
    for (TAnswer* a : answers) {
        // Cleared for all answers first, so one that no longer wins loses its earlier score.
        a->score = 0;
        if (Matches(*a)) matching.push_back(a);
    }
    // The earliest right answers win; the stable sort keeps equal times in the order of the answer
    // map.
    std::stable_sort(matching.begin(), matching.end(),
                     [](const TAnswer* a, const TAnswer* b) { return CompareAnswersByTime(a, b) < 0; });
    // With limitPrior 2 and three matching answers, the first two get the score and the third
    // stays at 0. The limit is at least 1 here, so the cast cannot wrap a negative number.
    const std::size_t winners = std::min<std::size_t>(matching.size(), static_cast<std::size_t>(limitPrior));
    for (std::size_t i = 0; i < winners; ++i)
        matching[i]->score = score;
}

// The question's own file and the options' files both count, and one pending file is enough.
bool TOptionQuestionContent::HasPendingFile() const {
    TModelLock lock;
    if (TDataContent::HasPendingFile()) return true;
    for (const auto& [n, item] : *options)
        if (item->dataResource && item->dataResource->IsPending()) return true;
    return false;
}

// Writes the fields shared by the student, team and answer-list messages. Without withItems the
// options are left out, and so are their files. The callers hold the model lock.
void TOptionQuestionContent::FillQuestion(omx3::ContentPb& pb, QStringList* files, bool withItems) {
    omx3::OptionContentPb& option = *pb.mutable_optioncontent();
    option.set_score(score);
    option.set_ismult(isMult);
    option.set_optionnum(optionNum);
    option.set_corrects(ToUtf8(corrects));
    option.set_analysis(ToUtf8(analysis));
    if (!withItems) return;
    for (const auto& [seq, item] : *options) {
        omx3::OptionItemPb& out = *option.add_options();
        out.set_seq(item->seq);
        out.set_iscorrect(item->isCorrect);
        // Created before the null check, so an option without a resource still sends an empty one.
        omx3::DataResourcePb& res = *out.mutable_dataresource();
        if (item->dataResource) item->dataResource->FillPb(res, files, false);
    }
}

void TOptionQuestionContent::FillPbForStudent(omx3::ContentPb& pb, QStringList* files, TStudent* student) {
    TModelLock lock;
    TDataContent::FillPbForStudent(pb, files, student);
    FillQuestion(pb, files, true);
    // Only this student's answer is added; without one the list stays empty.
    if (const TAnswer* answer = GetAnswer(student))
        answer->FillPb(*pb.mutable_optioncontent()->add_answers(), files, false);
}

void TOptionQuestionContent::FillPbForTeam(omx3::ContentPb& pb, QStringList* files, TTeam* team) {
    TModelLock lock;
    TDataContent::FillPbForTeam(pb, files, team);
    FillQuestion(pb, files, true);
    FillMemberAnswers([&] { return pb.mutable_optioncontent()->add_answers(); }, files, team);
}

void TOptionQuestionContent::FillClosedMaxRes(omx3::GetMaxRes& res, QStringList* files,
                                              TStudent* student) const {
    TModelLock lock;
    res.set_correct(ToUtf8(corrects));
    FillMaxAnswer(res, GetAnswer(student), files);
}

void TOptionQuestionContent::FillClosedTeamMaxRes(omx3::GetMaxRes& res, QStringList* files,
                                                  const TTeam* team) const {
    TModelLock lock;
    res.set_correct(ToUtf8(corrects));
    FillMaxAnswer(res, GetTeamAnswer(team->id), files);
}

// Sends the question without its option items, then the recorded answers narrowed by filter.
void TOptionQuestionContent::FillPbWithAnswers(omx3::ContentPb& pb, QStringList* files, TStudent* filter) {
    TModelLock lock;
    TContent::FillPbWithAnswers(pb, files, filter);
    FillQuestion(pb, files, false);
    FillRecordedAnswers([&] { return pb.mutable_optioncontent()->add_answers(); }, files, filter);
}

// Puts the right flags in as an inline text with id 0, then one score per group or student,
// numbered by group id or by the answer map's key.
void TOptionQuestionContent::FillScorePb(omx3::ContentScorePb& pb) {
    TModelLock lock;
    pb.set_contentid(id);
    omx3::DataResourcePb& correct = *pb.mutable_correct();
    correct.set_id(0);
    correct.set_storagetype(omx3::SHORT_TEXT);
    correct.set_mimetype(omx3::MT_TEXT);
    correct.set_data(ToUtf8(corrects));
    if (IsGroupMode()) {
        const TAct* act = OwnerAct();
        if (!act->lesson || !act->lesson->teams) return;
        for (const auto& [groupId, team] : *act->lesson->teams) {
            // A group that answered is listed even with score 0, unlike a student below.
            if (const TAnswer* answer = GetTeamAnswer(groupId)) {
                omx3::ScorePb& s = *pb.add_scores();
                s.set_num(ToUtf8(QString::number(groupId)));
                s.set_gotscore(answer->score);
            }
        }
        return;
    }
    if (!studentAnswers) return;
    for (const auto& [key, answer] : *studentAnswers) {
        // Students who earned nothing are left out, so a missing entry can mean a wrong answer or
        // none.
        if (answer->score <= 0) continue;
        omx3::ScorePb& s = *pb.add_scores();
        s.set_num(ToUtf8(key));
        s.set_gotscore(answer->score);
    }
}
