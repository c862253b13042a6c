// Which groups a lesson has and who is in them (GET_GROUP), and a student's own choice of a
// group (SELECT_GROUP). The choice is checked and made in one hold of the model lock, so
// simultaneous choices never push a group past its member limit.
#include "TDmServer.h"

#include "HostMessages.h"
#include "LessonBiz.pb.h"
#include "ModelLock.h"
#include "TDmRequests.h"
#include "TDmTeamServer.h"
#include "TLesson.h"
#include "TStudent.h"
#include "TTeam.h"

void TDmServer::OnGetGroup() {
    RegisterCmd<omx3::GetGroupReq>(omx3::GET_GROUP, TCaller::Device,
                                   [](TUserBase*&, const omx3::GetGroupReq&, TReply& reply) {
                                       TModelLock lock;
                                       const TLesson& lesson = *RequireLesson();
                                       if (!lesson.Grouped())
                                           throw TOmxException(omx3::GROUP_UNKNOW, QStringLiteral("未分组"));
                                       auto answer = std::make_unique<omx3::GetGroupRes>();
                                       answer->set_code(0);
                                       if (lesson.GroupMode() == TGroupMode::Free)
                                           answer->set_max(lesson.groupMax);
                                       if (lesson.teams)
                                           for (const auto& [id, team] : *lesson.teams) {
                                               omx3::GroupPb* group = answer->add_groups();
                                               group->set_groupid(id);
                                               for (const TStudent* member : team->members)
                                                   group->add_names(ToUtf8(member->truename));
                                           }
                                       reply.response = std::move(answer);
                                   });
}

void TDmServer::OnSelectGroup() {
    RegisterCmd<omx3::SelectGroupReq>(
        omx3::SELECT_GROUP, TCaller::Student,
        [this](TUserBase*& user, const omx3::SelectGroupReq& request, TReply& reply) {
            const qint32 id = request.id();
            TStudent* student = user->AsStudent();
            QString account;
            qint32 left = 0; // the group he left, 0 for none
            {
                TModelLock lock;
                TLesson& lesson = *RequireLesson();
                TTeam* chosen = nullptr;
                if (lesson.teams && id >= 1 && id <= lesson.groupCnt)
                    if (const auto found = lesson.teams->find(id); found != lesson.teams->end())
                        chosen = found->second.get();
                if (!chosen) throw TOmxException(omx3::GROUP_NOT_EXIST, QStringLiteral("指定分组不存在"));
                // Counted before he leaves: a member of a full group is refused too.
                if (qint32(chosen->members.size()) >= lesson.groupMax)
                    throw TOmxException(omx3::GROUP_MAX_LIMIT, QStringLiteral("分组人数已达上限"));
                if (student->groupId > 0) {
                    const auto old = lesson.teams->find(student->groupId);
                    if (old != lesson.teams->end()) {
                        old->second->members.remove(student);
                        left = student->groupId;
                    }
                }
                chosen->members.push_front(student);
                student->groupId = id;
                account = student->account;
            }
            // The group screens hear of it before the device gets its answer.
            if (DmTeamServer) {
                if (left > 0) DmTeamServer->PushTeamLeave(left, account);
                DmTeamServer->PushTeamUpdate(id, account);
            }
            PushGroupOrMark(student, false);
            PostToMainWindow(WM_STUDENTS_CHANGED);
            reply.response = std::make_unique<omx3::SelectGroupRes>();
        });
}
