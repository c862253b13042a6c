// The class's groups and its peer marking, told to the devices: a student's group, the groups
// to choose from, the three forms of a marking task and its end, and the re-send that brings a
// student who (re)joined up to date a second later. The group screens follow the grouping.
#include "TDmServer.h"

#include "LessonBiz.pb.h"
#include "ModelLock.h"
#include "TAct.h"
#include "TAnswer.h"
#include "TDmTeamServer.h"
#include "TLesson.h"
#include "TMarkFormState.h"
#include "TQuestionContent.h"
#include "TStudent.h"
#include "TTeam.h"

namespace {

// Walks the live member list, so the caller must hold the model lock; the methods below take it
// before they build a message.
void AddNames(google::protobuf::RepeatedPtrField<std::string>& names, const TTeam& team) {
    for (const TStudent* member : team.members)
        names.Add(ToUtf8(member->truename));
}

// Copies the numbers out so that a background job can go through the groups without touching the
// lesson's map. Without a lesson or without groups the list is empty and the job does nothing.
std::vector<qint32> GroupIds() {
    std::vector<qint32> ids;
    if (CurrentLesson && CurrentLesson->teams)
        for (const auto& [id, team] : *CurrentLesson->teams)
            ids.push_back(id);
    return ids;
}

} // namespace

// Takes no lock itself: PushSelectGroup holds it while the groups are read. Without a lesson the
// message still goes out, with a maximum of 0 and no groups.
std::unique_ptr<google::protobuf::Message> TDmServer::SelectGroupMessage() {
    auto message = std::make_unique<omx3::PushSelectGroup>();
    message->set_maxnum(CurrentLesson ? CurrentLesson->groupMax : 0);
    if (CurrentLesson && CurrentLesson->teams)
        for (const auto& [id, team] : *CurrentLesson->teams) {
            omx3::GroupPb* group = message->add_groups();
            group->set_groupid(id);
            AddNames(*group->mutable_names(), *team);
        }
    return message;
}

// Null content yields a message with the maximum alone and no groups.
std::unique_ptr<google::protobuf::Message> TDmServer::GroupMarkMessage(TQuestionContent* content,
                                                                       qint32 max) {
    auto message = std::make_unique<omx3::PushMark>();
    message->set_max(max);
    if (content && CurrentLesson && CurrentLesson->teams)
        for (const auto& [id, team] : *CurrentLesson->teams) {
            omx3::GroupMarkPb* group = message->add_groups();
            group->set_id(id);
            // A group without an answer is still listed, only flagged as not markable.
            group->set_markable(content->GetTeamAnswer(id) != nullptr);
            AddNames(*group->mutable_names(), *team);
        }
    return message;
}

std::unique_ptr<google::protobuf::Message>
TDmServer::StudentMarkMessage(const std::vector<TStudent*>& students, qint32 max, bool answerForm) {
    auto message = std::make_unique<omx3::PushMark>();
    message->set_max(max);
    // Set for the answer form only; in the plain student form the field stays unset, which is how
    // the two differ on the wire.
    if (answerForm) message->set_type(1);
    for (const TStudent* student : students) {
        omx3::StudentMarkPb* entry = message->add_studnets();
        entry->set_studentno(ToUtf8(student->account));
        entry->set_truename(ToUtf8(student->truename));
    }
    return message;
}

// A null student means the whole class. The message is moved into the one send that is made, so it
// cannot be used afterwards.
void TDmServer::SendMark(std::unique_ptr<google::protobuf::Message> message, TStudent* student) {
    if (!student) {
        EmitToAll(omx3::PUSH_MARK, std::move(message));
        return;
    }
    EmitAsync(student, omx3::PUSH_MARK, std::move(message));
}

void TDmServer::PushGroup(TStudent* student) {
    TModelLock lock;
    if (!CurrentLesson) return;
    if (student) {
        // An offline student ends the call here, so his group's screen gets no update either.
        if (!student->connection) return;
        auto message = std::make_unique<omx3::PushGroup>();
        message->set_groupid(student->groupId);
        EmitAsync(student, omx3::PUSH_GROUP, std::move(message));
        const qint32 groupId = student->groupId;
        // A group number that is not among the lesson's teams, such as that of a student without a
        // group, starts no job. The job gets the number and the account as copies, because the
        // student may be freed before it runs.
        if (CurrentLesson->teams && CurrentLesson->teams->count(groupId))
            FJobs.Run([groupId, account = student->account] {
                if (DmTeamServer) DmTeamServer->PushTeamUpdate(groupId, account);
            });
        return;
    }
    if (Students)
        for (const auto& [account, member] : *Students) {
            if (!member->connection) continue;
            // Also to a student left without a group: he learns that he has none.
            auto message = std::make_unique<omx3::PushGroup>();
            message->set_groupid(member->groupId);
            EmitAsync(member, omx3::PUSH_GROUP, std::move(message));
        }
    // The capture is evaluated here, still under the lock; the job itself runs later with plain
    // numbers.
    FJobs.Run([ids = GroupIds()] {
        for (qint32 id : ids)
            if (DmTeamServer) DmTeamServer->PushTeam(id);
    });
}

void TDmServer::PushSelectGroup(TStudent* student) {
    TModelLock lock;
    if (!CurrentLesson) return;
    if (student) {
        // For a single student the group screens are not told, since nothing in the grouping has
        // changed for them.
        if (student->connection) EmitAsync(student, omx3::PUSH_SELECT_GROUP, SelectGroupMessage());
        return;
    }
    EmitToAll(omx3::PUSH_SELECT_GROUP, SelectGroupMessage());
    // The group screens' writes may wait: they are not the UI thread's business.
    FJobs.Run([ids = GroupIds()] {
        for (qint32 id : ids)
            if (DmTeamServer) DmTeamServer->PushTeam(id);
    });
}

void TDmServer::PushGroupMark(TQuestionContent* content, qint32 max, TStudent* student) {
    TModelLock lock;
    SendMark(GroupMarkMessage(content, max), student);
}

void TDmServer::PushStudentMark(const std::vector<TStudent*>& students, qint32 max, TStudent* student) {
    TModelLock lock;
    SendMark(StudentMarkMessage(students, max, false), student);
}

// Unlike in PushGroupMark, content must not be null: the maximum is taken from its score, not from
// the caller.
void TDmServer::PushAnswerMark(const std::vector<TStudent*>& students, TQuestionContent* content,
                               TStudent* student) {
    TModelLock lock;
    SendMark(StudentMarkMessage(students, content->score, true), student);
}

void TDmServer::PushMarkClose() {
    EmitToAll(omx3::PUSH_MARK_CLOSE, std::make_unique<omx3::PushMarkClose>());
}

// The student must be valid when this is called, as his account is read at once; after that only
// the copied number is kept.
void TDmServer::PushGroupOrMark(TStudent* student, bool resendGroup) {
    QString account;
    {
        TModelLock lock;
        account = student->account;
    }
    // Looked up again by number after the wait: the lesson may have ended and freed him.
    FJobs.Run([this, account, resendGroup] { ResendGroupOrMark(account, resendGroup); });
}

void TDmServer::ResendGroupOrMark(const QString& account, bool resendGroup) {
    // Sleeps before taking the lock, so the wait holds nobody up. When the sleep reports false,
    // nothing is sent.
    if (!FJobs.Sleep(FResendDelayMs.load())) return;
    // Held to the end, so the student and the marking state stay valid throughout. The push
    // methods called below take the lock again on this thread, so it has to remain re-entrant.
    TModelLock lock;
    if (!CurrentLesson || !Students) return;
    const auto found = Students->find(account);
    if (found == Students->end()) return;
    TStudent* student = found->second;
    // Every send below goes to this one student, queued in order: his group before his task.
    const TGroupMode mode = CurrentLesson->GroupMode();
    if (IsGrouped(mode)) {
        // With resendGroup false, a student who has a group skips straight to the marking. One
        // without a group in a mode other than Free also goes on to it.
        if (student->groupId > 0) {
            if (resendGroup) PushGroup(student);
        } else if (mode == TGroupMode::Free) {
            // He chooses his group first; the marking follows once he has one.
            PushSelectGroup(student);
            return;
        }
    }
    const TMarkFormState& mark = MarkFormState;
    if (!mark.open || !mark.started || mark.IsStudentExcluded(student)) return;
    const auto max = qint32(mark.maxScore);
    // A student list decides the form first; the content is not looked at when there is one.
    if (mark.students) {
        PushStudentMark(*mark.students, max, student);
        return;
    }
    TQuestionContent* content = mark.content;
    if (!content) return;
    // Only mode 1 marks by group. An activity with mode 0 or 2, for example, falls through to the
    // answer form below.
    if (const TAct* act = content->OwnerAct(); act && act->groupMode == 1) {
        PushGroupMark(content, max, student);
        return;
    }
    // The students he is to mark are kept in his own answer, so without an answer there is no task
    // to send again.
    const TAnswer* answer = content->GetAnswer(student);
    if (!answer) return;
    std::vector<TStudent*> toMark;
    // Only the keys matter here: they name whom he marks, whatever he has given so far. If his map
    // holds three students, three entries go out; an empty map still sends a task with no names.
    for (const auto& [other, given] : answer->givenMarks)
        toMark.push_back(other);
    PushAnswerMark(toMark, content, student);
}
