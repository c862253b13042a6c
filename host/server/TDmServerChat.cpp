// The group chat of a group activity: a student posts a text or a file to his group
// (GROUP_CHAT_CREATE) or withdraws a message of his group (GROUP_CHAT_QUASH); the group's
// connected members and its screen are told from a background job. Reading the chat back
// (GROUP_CHAT_LIST, GROUP_CHAT_GET) is shared with the group-screen server.
#include "TDmServer.h"

#include "LessonBiz.pb.h"
#include "ModelLock.h"
#include "ModelPaths.h"
#include "TAct.h"
#include "TAttachmentFile.h"
#include "TDataResource.h"
#include "TDmRequests.h"
#include "TDmTeamServer.h"
#include "TGroupChat.h"
#include "TGroupChatReads.h"
#include "TLesson.h"
#include "TMarkFormState.h"
#include "TStudent.h"
#include "TTeam.h"
#include "Team.pb.h"
#include "Utils.h"

#include <QFile>

#include <atomic>

namespace {

// Chat numbers are unique for the whole run: they go on from one lesson to the next.
std::atomic<qint32> ChatCounter{0};

// A file message with an id waits this long for its file before it is pushed to nobody.
constexpr int ChatFilePolls = 1000;
constexpr int ChatFilePollMs = 60;

// The lesson's running group activity with time left, while no marking runs. Model lock.
TAct* ChatAct(const TLesson& lesson) {
    TAct* act = lesson.GetLastAct();
    if (!act || act->GetStatus() != omx3::AS_ACTIVE || act->GetRemainSeconds() == 0 || act->groupMode <= 0 ||
        MarkFormState.open)
        RefuseActNotExist();
    return act;
}

TGroupChat* FindChat(const TLesson& lesson, qint64 num) {
    if (!lesson.groupChats) return nullptr;
    const auto found = lesson.groupChats->find(qint32(quint32(quint64(num))));
    return found == lesson.groupChats->end() ? nullptr : found->second.get();
}

bool ForScreens(qint32 mime) {
    return mime == omx3::MT_TEXT || mime == omx3::MT_IMAGE || mime == omx3::MT_H5;
}

} // namespace

void TDmServer::OnGroupChatCreate() {
    RegisterCmd<omx3::GroupChatCreateReq>(
        omx3::GROUP_CHAT_CREATE, TCaller::Student,
        [this](TUserBase*& user, const omx3::GroupChatCreateReq& request, TReply& reply) {
            const omx3::DataResourcePb& data = request.chatdata();
            QIODevice* attachment = reply.attachment;
            TModelRef<TAct> actRef;
            TModelRef<TStudent> studentRef;
            QString path;
            QString fileName;
            qint32 num = 0;
            {
                TModelLock lock;
                TLesson& lesson = *RequireLesson();
                TStudent* student = user->AsStudent();
                TAct* act = ChatAct(lesson);
                if (student->groupId <= 0)
                    throw TOmxException(omx3::ACT_NEED_GROUP, QStringLiteral("分组问题，学生还未加入分组"));
                // An ungrouped lesson keeps no chat: refused before a number is spent.
                if (!lesson.groupChats) throw TOmxException(omx3::GROUP_UNKNOW, QStringLiteral("课堂未分组"));
                num = ++ChatCounter;
                if (data.id() <= 0 && data.storagetype() == omx3::LOCAL_FILE && attachment) {
                    fileName = NewGuidString() + DeviceSuffix(WireText(data.data()));
                    const QString folder = act->GetWorkDir();
                    ForceFolder(folder);
                    path = PathInFolder(folder, fileName);
                }
                actRef = TModelRef<TAct>(act);
                studentRef = TModelRef<TStudent>(student);
            }
            // The file is written without the lock; the message joins the lesson only when the
            // whole file is there and the lesson is still the same.
            if (!path.isEmpty()) SaveAttachment(*attachment, data.filelen(), path);
            TModelRef<TGroupChat> chatRef;
            {
                TModelLock lock;
                TAct* act = actRef.Get();
                TStudent* student = studentRef.Get();
                if (!act || !student || !OpenLesson() || !OpenLesson()->groupChats) {
                    if (!path.isEmpty()) QFile::remove(path);
                    RefuseNeedLogin();
                }
                auto chat = std::make_unique<TGroupChat>(num, act, student, data, fileName);
                chatRef = TModelRef<TGroupChat>(chat.get());
                (*OpenLesson()->groupChats)[num] = std::move(chat);
            }
            FJobs.Run([this, chatRef] { PushNewChat(chatRef); });
            reply.response = std::make_unique<omx3::GroupChatCreateRes>();
        });
}

void TDmServer::PushNewChat(TModelRef<TGroupChat> chatRef) {
    const auto pending = [&] {
        TModelLock lock;
        const TGroupChat* chat = chatRef.Get();
        if (!chat) return std::optional<bool>();
        return std::optional<bool>(chat->data->id != 0 && chat->data->IsPending());
    };
    std::optional<bool> waiting = pending();
    for (int i = 0; waiting && *waiting && i < ChatFilePolls; ++i) {
        if (!FJobs.Sleep(ChatFilePollMs)) return;
        waiting = pending();
    }
    if (!waiting) return;
    qint32 groupId = 0;
    std::unique_ptr<omx3::PushTeamChat> screenPush;
    auto screenFiles = std::make_unique<QStringList>();
    {
        TModelLock lock;
        TGroupChat* chat = chatRef.Get();
        if (!chat || chat->data->IsPending() || !CurrentLesson || !CurrentLesson->teams) return;
        groupId = chat->sender->groupId;
        const auto team = CurrentLesson->teams->find(groupId);
        if (team == CurrentLesson->teams->end()) return;
        for (TStudent* member : team->second->members) {
            if (!member->connection) continue;
            auto push = std::make_unique<omx3::PushGroupChat>();
            chat->FillPb(*push->mutable_chat(), nullptr);
            EmitAsync(member, omx3::PUSH_CHAT, std::move(push));
        }
        if (ForScreens(chat->data->mimeType)) {
            screenPush = std::make_unique<omx3::PushTeamChat>();
            chat->FillPb(*screenPush->mutable_chat(), screenFiles.get());
        }
    }
    if (screenPush && DmTeamServer)
        DmTeamServer->Emit(groupId, omx3::PUSH_TEAM_CHAT, std::move(screenPush), std::move(screenFiles));
}

void TDmServer::OnGroupChatQuash() {
    RegisterCmd<omx3::GroupChatQuashReq>(
        omx3::GROUP_CHAT_QUASH, TCaller::Student,
        [this](TUserBase*& user, const omx3::GroupChatQuashReq& request, TReply& reply) {
            const qint64 num = request.num();
            qint32 groupId = 0;
            qint64 chatNum = 0;
            {
                TModelLock lock;
                const TLesson& lesson = *RequireLesson();
                TStudent* student = user->AsStudent();
                if (student->groupId <= 0)
                    throw TOmxException(omx3::ACT_NEED_GROUP, QStringLiteral("学生还未加入分组"));
                TGroupChat* chat = FindChat(lesson, num);
                if (!chat || chat->groupId != student->groupId)
                    throw TOmxException(omx3::CHAT_NOT_EXIST, QStringLiteral("指定的CHAT不存在"));
                chat->status = omx3::GCS_QUASH;
                groupId = student->groupId;
                chatNum = chat->num;
                // Withdrawing again changes nothing but tells the group again.
                if (lesson.teams)
                    if (const auto team = lesson.teams->find(groupId); team != lesson.teams->end())
                        for (TStudent* member : team->second->members) {
                            if (!member->connection) continue;
                            auto push = std::make_unique<omx3::PushGroupChatQuash>();
                            push->set_num(chatNum);
                            EmitAsync(member, omx3::PUSH_CHAT_QUASH, std::move(push));
                        }
            }
            // The group screen reads the withdrawal as {num} alone, whatever the kind.
            FJobs.Run([groupId, chatNum] {
                auto push = std::make_unique<omx3::PushGroupChatQuash>();
                push->set_num(chatNum);
                if (DmTeamServer) DmTeamServer->Emit(groupId, omx3::PUSH_TEAM_CHAT, std::move(push));
            });
            reply.response = std::make_unique<omx3::GroupChatQuashRes>();
        });
}

void TDmServer::OnGroupChatList() {
    RegisterCmd<omx3::GroupChatListReq>(omx3::GROUP_CHAT_LIST, TCaller::Device, OnGroupChatListCmd);
}

void TDmServer::OnGroupChatGet() {
    RegisterCmd<omx3::GroupChatGetReq>(omx3::GROUP_CHAT_GET, TCaller::Device, OnGroupChatGetCmd);
}
