// GROUP_CHAT_LIST and GROUP_CHAT_GET, which the device server (students) and the group-screen
// server (group screens) both answer alike. Each takes the model lock, checks the caller and
// raises TOmxException on refusal; files are the stored files to send behind the body.
#pragma once

#include "TCmdEntry.h"

#include <QStringList>
#include <QtGlobal>

class TUserBase;
namespace omx3 {
class GroupChatGetRes;
class GroupChatListRes;
} // namespace omx3

// The caller's group's messages numbered above start, ascending. A student's list leaves out
// file messages whose file never arrived; a group screen's holds only texts, pictures and H5
// pages, with their files.
void ListGroupChats(TUserBase* user, qint64 start, omx3::GroupChatListRes& answer, QStringList& files);
// One message of the caller's group with its file.
void FetchGroupChat(TUserBase* user, qint64 num, omx3::GroupChatGetRes& answer, QStringList& files);
// The two as command handlers, entered alike in both servers' tables.
void OnGroupChatListCmd(TUserBase*& user, google::protobuf::Message* message, QIODevice* attachment,
                        std::unique_ptr<google::protobuf::Message>& response, QStringList& files);
void OnGroupChatGetCmd(TUserBase*& user, google::protobuf::Message* message, QIODevice* attachment,
                       std::unique_ptr<google::protobuf::Message>& response, QStringList& files);
