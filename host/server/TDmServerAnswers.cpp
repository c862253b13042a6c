// SUBMIT_ANSWER: a student hands in his answer to one activity. It is checked against the
// lesson and the activity, stored with its files, counted into the statistics and both
// workbooks, answered with the scores when the activity has already ended, forwarded to his
// group's screen in a running group activity, and announced to the main window.
#include "TDmServer.h"

#include "HostMessages.h"
#include "LessonBiz.pb.h"
#include "ModelLock.h"
#include "TAct.h"
#include "TAnswer.h"
#include "TAttachmentFile.h"
#include "TContent.h"
#include "TDmRequests.h"
#include "TDmTeamServer.h"
#include "TLesson.h"
#include "TMarkFormState.h"
#include "TStudent.h"
#include "TTeam.h"
#include "Team.pb.h"

#include <QScopeGuard>

#include <optional>
#include <vector>

namespace {

// The forward waits for the answer's files this often and this long (about a minute).
constexpr int ForwardPollMs = 60;
constexpr int ForwardPolls = 1000;

bool OpenForAnswers(const TAct& act) {
    if (MarkFormState.open) return false;
    return (act.GetStatus() == omx3::AS_ACTIVE && act.GetRemainSeconds() != 0) || act.extendReply;
}

// The ended activity's score record. Filling a group activity's record adds every group's
// answer score to the group's total; the totals are counted once, when the activity ends, so
// a late answer's record leaves them as they were.
void FillScores(TAct& act, TLesson& lesson, omx3::SubmitAnswerRes& answer) {
    std::vector<std::pair<TTeam*, double>> totals;
    if (lesson.teams)
        for (const auto& [id, team] : *lesson.teams)
            totals.emplace_back(team.get(), team->score);
    // Only kinds that take answers have scores; the others send no score record.
    if (act.content && act.content->TakesAnswers()) act.content->FillScorePb(*answer.mutable_score());
    for (const auto& [team, score] : totals)
        team->score = score;
}

} // namespace

void TDmServer::OnSubmitAnswer() {
    RegisterCmd<omx3::SubmitAnswerReq>(
        omx3::SUBMIT_ANSWER, TCaller::Student,
        [this](TUserBase*& user, const omx3::SubmitAnswerReq& request, TReply& reply) {
            // An absent answer is the default one: number 0, which names no activity.
            const omx3::SubmitAnswerPb& submitted = request.answer();
            TStudent* student = user->AsStudent();
            TAct* act = nullptr;
            // What the forward needs, as numbers and references that die with the lesson.
            bool forward = false;
            qint32 groupId = 0;
            TModelRef<TAct> actRef;
            TModelRef<TStudent> studentRef;
            TModelRef<TAnswer> answerRef;
            // The files reach the disk before the lock: under it they are only renamed.
            TStagedFiles staged;
            StageAnswerFiles(submitted, reply.attachment, staged);
            {
                TModelLock lock;
                TLesson& lesson = *RequireLesson();
                act = FindAct(lesson, submitted.num());
                if (!act) RefuseActNotExist();
                if (!OpenForAnswers(*act))
                    throw TOmxException(omx3::ACT_CLOSED, QStringLiteral("ACT已经关闭"));
                if (lesson.Grouped() && act->groupMode > 0 && student->groupId <= 0)
                    throw TOmxException(omx3::ACT_NEED_GROUP, QStringLiteral("ACT采用分组模式"));
                TAnswer* stored =
                    SaveAnswer(student, act, reply.attachment, submitted, 0, act->content.get(), &staged);
                const bool running = act->GetStatus() == omx3::AS_ACTIVE;
                forward = stored && running && act->groupMode > 0 && lesson.teams &&
                          lesson.teams->count(student->groupId);
                if (forward) {
                    groupId = student->groupId;
                    actRef = TModelRef<TAct>(act);
                    studentRef = TModelRef<TStudent>(student);
                    answerRef = TModelRef<TAnswer>(stored);
                }
            }
            if (forward)
                FJobs.Run([this, groupId, actRef, studentRef, answerRef] {
                    ForwardTeamAnswer(groupId, actRef, studentRef, answerRef);
                });
            // Answered only once a write asked for this very answer holds it, whatever the
            // account's other connections did: nothing acknowledged is lost. A failed write
            // answers DB; the answer stays and the device may send it again.
            TSaveTicket saved;
            if (FHooks.AnswerSubmitted) saved = FHooks.AnswerSubmitted(act, student);
            const auto changed = qScopeGuard([] { PostToMainWindow(WM_ANSWERS_CHANGED); });
            if (!saved.Wait()) RefuseNotStored();
            auto answer = std::make_unique<omx3::SubmitAnswerRes>();
            {
                TModelLock lock;
                TLesson* lesson = RequireLesson();
                if (act->GetStatus() == omx3::AS_CLOSED) FillScores(*act, *lesson, *answer);
            }
            reply.response = std::move(answer);
        });
}

void TDmServer::ForwardTeamAnswer(qint32 groupId, TModelRef<TAct> actRef, TModelRef<TStudent> studentRef,
                                  TModelRef<TAnswer> answerRef) {
    // Looked up again after every sleep: the lesson may have ended and freed them.
    const auto complete = [&] {
        TAct* act = nullptr;
        TStudent* student = nullptr;
        {
            TModelLock lock;
            act = actRef.Get();
            student = studentRef.Get();
            if (!act || !student) return std::optional<bool>();
        }
        return std::optional<bool>(IsAnswerComplete(act, student));
    };
    std::optional<bool> done = complete();
    for (int i = 0; done && !*done && i < ForwardPolls; ++i) {
        if (!FJobs.Sleep(ForwardPollMs)) return;
        done = complete();
    }
    if (!done || !*done) return;
    auto push = std::make_unique<omx3::PushTeamActAnswer>();
    auto files = std::make_unique<QStringList>();
    {
        TModelLock lock;
        TAct* act = actRef.Get();
        TAnswer* answer = answerRef.Get();
        if (!act || !answer) return;
        push->set_actnum(act->seq);
        push->set_contentid(0);
        answer->FillPb(*push->mutable_answer(), files.get(), false);
    }
    if (DmTeamServer)
        DmTeamServer->Emit(groupId, omx3::PUSH_TEAM_ACT_ANSWER, std::move(push), std::move(files));
}
