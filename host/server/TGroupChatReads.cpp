/*
 * Answers the two group chat reads, the list and the single message, along one path. A handler
 * makes an empty answer, then the reading function takes the model lock, requires a lesson,
 * resolves the caller to a group number and fills the answer from the lesson's messages,
 * collecting files in the reply. A refusal leaves as an exception before the handler hands the
 * answer over, so the reply's response stays unset.
 */
#include "TGroupChatReads.h"

#include "LessonBiz.pb.h"
#include "ModelLock.h"
#include "TDataResource.h"
#include "TDmRequests.h"
#include "TGroupChat.h"
#include "TLesson.h"
#include "TTeam.h"

namespace {

// The caller's group number after the checks both requests share. Model lock.
qint32 CallerGroup(TUserBase* user, const TLesson& lesson) {
    if (!lesson.Grouped()) throw TOmxException(omx3::GROUP_UNKNOW, QStringLiteral("课堂未分组"));
    if (const TStudent* student = user->AsStudent()) {
        if (student->groupId <= 0)
            throw TOmxException(omx3::ACT_NEED_GROUP, QStringLiteral("学生还未加入分组"));
        return student->groupId;
    }
    // A screen is matched by identity, and its number counts only while the lesson has that team:
    // screen 5 in a lesson with teams 1 to 4 is refused.
    for (const auto& [number, screen] : TeamScreens)
        if (screen.get() == user && lesson.teams && lesson.teams->count(qint32(number)))
            return qint32(number);
    throw TOmxException(omx3::ACT_NOT_EXIST, QString());
}

bool ForScreens(const TGroupChat& chat) {
    const qint32 mime = chat.data->mimeType;
    return mime == omx3::MT_TEXT || mime == omx3::MT_IMAGE || mime == omx3::MT_H5;
}

} // namespace

void ListGroupChats(TUserBase* user, qint64 start, omx3::GroupChatListRes& answer, QStringList& files) {
    TModelLock lock;
    const TLesson& lesson = *RequireLesson();
    const qint32 group = CallerGroup(user, lesson);
    const bool student = user->AsStudent() != nullptr;
    // Without any chats yet the list is empty, which is not an error.
    if (!lesson.groupChats) return;
    for (const auto& [num, chat] : *lesson.groupChats) {
        // start is exclusive: with 12, message 12 is skipped and 13 is the first candidate.
        if (num <= start || chat->groupId != group) continue;
        if (student) {
            // A file that never arrived hides only its own message.
            if (chat->data->IsPending()) continue;
            // The null keeps files out of a student's list; FetchGroupChat delivers them one
            // message at a time.
            chat->FillPb(*answer.add_chats(), nullptr);
        } else if (ForScreens(*chat)) {
            // A pending message is still listed for a screen, just without its file.
            chat->FillPb(*answer.add_chats(), chat->data->IsPending() ? nullptr : &files);
        }
    }
}

void FetchGroupChat(TUserBase* user, qint64 num, omx3::GroupChatGetRes& answer, QStringList& files) {
    TModelLock lock;
    const TLesson& lesson = *RequireLesson();
    const qint32 group = CallerGroup(user, lesson);
    const TGroupChat* chat = nullptr;
    if (lesson.groupChats)
        if (const auto found = lesson.groupChats->find(qint32(quint32(quint64(num))));
            found != lesson.groupChats->end())
            chat = found->second.get();
    // A message of another group gets the same refusal as a missing one.
    if (!chat || chat->groupId != group)
        throw TOmxException(omx3::CHAT_NOT_EXIST, QStringLiteral("指定的CHAT不存在"));
    chat->FillPb(*answer.mutable_chat(), chat->data->IsPending() ? nullptr : &files);
}

void OnGroupChatListCmd(TUserBase*& user, const omx3::GroupChatListReq& request, TReply& reply) {
    auto answer = std::make_unique<omx3::GroupChatListRes>();
    ListGroupChats(user, request.start(), *answer, reply.files);
    reply.response = std::move(answer);
}

void OnGroupChatGetCmd(TUserBase*& user, const omx3::GroupChatGetReq& request, TReply& reply) {
    auto answer = std::make_unique<omx3::GroupChatGetRes>();
    FetchGroupChat(user, request.num(), *answer, reply.files);
    reply.response = std::move(answer);
}
