// How a device catches up with the lesson: how many activities there are and whether the
// newest runs (GET_MAX), one activity in full (GET_ACT), the activities reopened for late
// answers (GET_EXTEND_REPLY_ACTS) and the device's own answer to one activity (GET_ANSWER).
#include "TDmServer.h"

#include "LessonBiz.pb.h"
#include "ModelLock.h"
#include "TAct.h"
#include "TActReads.h"
#include "TDmRequests.h"
#include "TLesson.h"
#include "TStudent.h"

#include <algorithm>

void TDmServer::OnGetMax() {
    RegisterCmd(omx3::GET_MAX, omx3::GetMaxReq::descriptor(),
                [](TUserBase*& user, google::protobuf::Message*, QIODevice*,
                   std::unique_ptr<google::protobuf::Message>& response,
                   QStringList&) { response = ReadMax(user); });
}

void TDmServer::OnGetAct() {
    RegisterCmd(omx3::GET_ACT, omx3::GetActReq::descriptor(),
                [](TUserBase*& user, google::protobuf::Message* message, QIODevice*,
                   std::unique_ptr<google::protobuf::Message>& response, QStringList& files) {
                    response = ReadAct(user, static_cast<const omx3::GetActReq&>(*message).id(), files);
                });
}

void TDmServer::OnGetDelaying() {
    RegisterCmd(omx3::GET_EXTEND_REPLY_ACTS, omx3::GetExtendReplyActsReq::descriptor(),
                [](TUserBase*& user, google::protobuf::Message*, QIODevice*,
                   std::unique_ptr<google::protobuf::Message>& response, QStringList&) {
                    TModelLock lock;
                    RequireDevice(user);
                    std::vector<qint32> numbers;
                    for (const auto& act : OpenLesson()->acts)
                        if (act->extendReply) numbers.push_back(act->seq);
                    // In number order: the list itself is kept in status order.
                    std::sort(numbers.begin(), numbers.end());
                    auto answer = std::make_unique<omx3::GetExtendReplyActsRes>();
                    for (qint32 number : numbers)
                        answer->add_actnums(number);
                    response = std::move(answer);
                });
}

void TDmServer::OnGetAnswer() {
    RegisterCmd(omx3::GET_ANSWER, omx3::GetAnswerReq::descriptor(),
                [](TUserBase*& user, google::protobuf::Message* message, QIODevice*,
                   std::unique_ptr<google::protobuf::Message>& response, QStringList& files) {
                    // The account named in the request is not read: a device gets only its own.
                    const qint64 num = static_cast<const omx3::GetAnswerReq&>(*message).num();
                    TModelLock lock;
                    RequireDevice(user);
                    TAct* act = FindAct(*OpenLesson(), num);
                    if (!act) RefuseActNotExist();
                    auto answer = std::make_unique<omx3::GetAnswerRes>();
                    act->FillAnswerPb(*answer, &files, dynamic_cast<TStudent*>(user));
                    response = std::move(answer);
                });
}
