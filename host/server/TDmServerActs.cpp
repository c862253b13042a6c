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
    RegisterCmd<omx3::GetMaxReq>(
        omx3::GET_MAX, TCaller::Device,
        [](TUserBase*& user, const omx3::GetMaxReq&, TReply& reply) { reply.response = ReadMax(user); });
}

void TDmServer::OnGetAct() {
    RegisterCmd<omx3::GetActReq>(omx3::GET_ACT, TCaller::Device,
                                 [](TUserBase*& user, const omx3::GetActReq& request, TReply& reply) {
                                     reply.response = ReadAct(user, request.id(), reply.files);
                                 });
}

void TDmServer::OnGetDelaying() {
    RegisterCmd<omx3::GetExtendReplyActsReq>(
        omx3::GET_EXTEND_REPLY_ACTS, TCaller::Device,
        [](TUserBase*&, const omx3::GetExtendReplyActsReq&, TReply& reply) {
            TModelLock lock;
            std::vector<qint32> numbers;
            for (const auto& act : RequireLesson()->acts)
                if (act->extendReply) numbers.push_back(act->seq);
            // In number order: the list itself is kept in status order.
            std::sort(numbers.begin(), numbers.end());
            auto answer = std::make_unique<omx3::GetExtendReplyActsRes>();
            for (qint32 number : numbers)
                answer->add_actnums(number);
            reply.response = std::move(answer);
        });
}

void TDmServer::OnGetAnswer() {
    RegisterCmd<omx3::GetAnswerReq>(omx3::GET_ANSWER, TCaller::Device,
                                    [](TUserBase*& user, const omx3::GetAnswerReq& request, TReply& reply) {
                                        // The account named in the request is not read: a device gets only
                                        // its own.
                                        TModelLock lock;
                                        TAct* act = FindAct(*RequireLesson(), request.num());
                                        if (!act) RefuseActNotExist();
                                        auto answer = std::make_unique<omx3::GetAnswerRes>();
                                        act->FillAnswerPb(*answer, &reply.files, user->AsStudent());
                                        reply.response = std::move(answer);
                                    });
}
