// GROUP_CHAT_LIST and GROUP_CHAT_GET, which the device server (students) and the group-screen
// server (group screens) both answer alike, for a caller the dispatcher found to be a student
// or a group screen. Each takes the model lock, checks the lesson and the caller's group and
// raises TOmxException on refusal; files are the stored files to send behind the body.
#pragma once

#include "TCmdEntry.h"

#include <QStringList>
#include <QtGlobal>

class TUserBase;
namespace omx3 {
class GroupChatGetReq;
class GroupChatGetRes;
class GroupChatListReq;
class GroupChatListRes;
} // namespace omx3

// The caller's group's messages numbered above start, ascending. A student's list leaves out
// file messages whose file never arrived; a group screen's holds only texts, pictures and H5
// pages, with their files.
void ListGroupChats(TUserBase* user, qint64 start, omx3::GroupChatListRes& answer, QStringList& files);
// One message of the caller's group with its file.
void FetchGroupChat(TUserBase* user, qint64 num, omx3::GroupChatGetRes& answer, QStringList& files);
// The two as command handlers, entered alike in both servers' tables.
void OnGroupChatListCmd(TUserBase*& user, const omx3::GroupChatListReq& request, TReply& reply);
void OnGroupChatGetCmd(TUserBase*& user, const omx3::GroupChatGetReq& request, TReply& reply);
