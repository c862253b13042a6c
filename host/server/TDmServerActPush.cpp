// What happens to an activity, told to the devices: a new activity with its deadline, its end
// with the scores, late submission opened and closed, a new reference answer. And whether a
// student's answer files have all arrived.
#include "TDmServer.h"

#include "HostMessages.h"
#include "LessonBiz.pb.h"
#include "ModelLock.h"
#include "ServerLog.h"
#include "TAct.h"
#include "TAnswer.h"
#include "TContent.h"
#include "TDataResource.h"
#include "TDmTeamServer.h"
#include "TLesson.h"
#include "TStudent.h"
#include "TTeam.h"

#include <QTimer>

namespace {

std::unique_ptr<omx3::PushAct> ActMessage(TAct* act) {
    auto message = std::make_unique<omx3::PushAct>();
    // For no student and without files: the push carries the activity, the devices fetch
    // what they need of it.
    act->FillPb(*message->mutable_act(), nullptr, nullptr);
    return message;
}

std::unique_ptr<omx3::PushActClose> CloseMessage(TAct* act) {
    auto message = std::make_unique<omx3::PushActClose>();
    message->set_actnum(act->seq);
    // Only kinds that take answers have scores; the others send no score record.
    if (act->content && act->content->TakesAnswers()) act->content->FillScorePb(*message->mutable_score());
    return message;
}

} // namespace

void TDmServer::PushAct(TAct* act) {
    qint32 seq = 0;
    quint64 generation = 0;
    bool groupActivity = false;
    bool leaveBroadcast = false;
    {
        TModelLock lock;
        seq = act->seq;
        generation = ModelGeneration();
        EmitToAll(omx3::PUSH_ACT, ActMessage(act));
        if (Students)
            for (const auto& [account, student] : *Students)
                if (student->connection) student->lastActSeq = seq;
        if (act->limitTime > 0) FRemain.Add(FLessonKey, seq, act->limitTime);
        groupActivity = act->groupMode > 0;
        if (groupActivity && TeamScreenMode == TTeamScreenMode::GroupBroadcast) {
            TeamScreenMode = TTeamScreenMode::Independent;
            BroadcastScreenId = 0;
            CompareScreenIds.clear();
            leaveBroadcast = true;
        }
    }
    PostModelMessage(WM_ACT_PUSHED, seq, generation);
    if (!groupActivity) return;
    if (!leaveBroadcast) {
        PushTeamAct(seq);
        return;
    }
    if (DmTeamServer) DmTeamServer->PushTeamScreenStatus();
    if (FHooks.StopScreenPush) FHooks.StopScreenPush();
    // The screens need a moment to leave the broadcast before the activity reaches them. The
    // UI thread does not wait for it: a timer looks again at the lesson and the activity.
    QTimer::singleShot(1000, this, [this, key = FLessonKey, seq] {
        if (key == FLessonKey) PushTeamAct(seq);
    });
}

void TDmServer::PushTeamAct(qint32 actSeq) {
    std::unique_ptr<omx3::PushAct> message;
    {
        TModelLock lock;
        if (!CurrentLesson) return;
        for (const auto& act : CurrentLesson->acts)
            if (act->seq == actSeq) message = ActMessage(act.get());
    }
    if (message && DmTeamServer) DmTeamServer->EmitToTeamAll(omx3::PUSH_TEAM_ACT, std::move(message));
}

void TDmServer::PushActClose(TAct* act) {
    std::unique_ptr<omx3::PushActClose> students;
    std::unique_ptr<omx3::PushActClose> screens;
    {
        TModelLock lock;
        students = CloseMessage(act);
        screens = CloseMessage(act);
    }
    EmitToAll(omx3::PUSH_ACT_CLOSE, std::move(students));
    if (DmTeamServer) DmTeamServer->EmitToTeamAll(omx3::PUSH_TEAM_ACT_CLOSE, std::move(screens));
}

void TDmServer::PushActExtendReply(TAct* act) {
    auto message = std::make_unique<omx3::PushActExtendReply>();
    {
        TModelLock lock;
        message->set_actnum(act->seq);
    }
    EmitToAll(omx3::PUSH_ACT_EXTEND_REPLY, std::move(message));
}

void TDmServer::PushCloseActExtendReply(TAct* act) {
    auto message = std::make_unique<omx3::PushCloseActExtendReply>();
    {
        TModelLock lock;
        message->set_actnum(act->seq);
    }
    EmitToAll(omx3::PUSH_CLOSE_ACT_EXTEND_REPLY, std::move(message));
}

void TDmServer::PushActCorrect(TAct* act, TContent* sub) {
    auto message = std::make_unique<omx3::PushActCorrect>();
    {
        TModelLock lock;
        message->set_actnum(act->seq);
        if (sub && sub != act->content.get()) {
            // The item's position among the collection's items, not its own number.
            const qint32 position = act->content ? act->content->ItemPosition(sub) : -1;
            if (position < 0) {
                qCWarning(lcDevices) << "reference answer of activity" << act->seq
                                     << "not pushed: the content is none of its items";
                return;
            }
            message->set_subnum(position);
        }
    }
    EmitToAll(omx3::PUSH_ACT_CORRECT, std::move(message));
}

bool TDmServer::IsAnswerComplete(TAct* act, TStudent* student) {
    TModelLock lock;
    const TContent* content = act->content.get();
    return !content || content->IsAnswerComplete(student);
}
