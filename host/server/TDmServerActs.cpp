// How a device catches up with the lesson: how many activities there are and whether the
// newest runs (GET_MAX), one activity in full (GET_ACT), the activities reopened for late
// answers (GET_EXTEND_REPLY_ACTS) and the device's own answer to one activity (GET_ANSWER).
#include "TDmServer.h"

#include "LessonBiz.pb.h"
#include "ModelLock.h"
#include "TAct.h"
#include "TDmRequests.h"
#include "TLesson.h"
#include "TStudent.h"
#include "TTeam.h"

#include <algorithm>

namespace {

// The lesson's group of a group screen; ACT_NOT_EXIST without one. Model lock.
TTeam* ScreenTeam(const TLesson& lesson, const TUserBase* screen) {
    for (const auto& [number, client] : TeamScreens)
        if (client.get() == screen && lesson.teams) {
            const auto team = lesson.teams->find(qint32(number));
            if (team != lesson.teams->end()) return team->second.get();
        }
    throw TOmxException(omx3::ACT_NOT_EXIST, QString());
}

} // namespace

void TDmServer::OnGetMax() {
    RegisterCmd(omx3::GET_MAX, omx3::GetMaxReq::descriptor(),
                [](TUserBase*& user, google::protobuf::Message*, QIODevice*,
                   std::unique_ptr<google::protobuf::Message>& response, QStringList&) {
                    TModelLock lock;
                    RequireDevice(user);
                    const TLesson& lesson = *OpenLesson();
                    // The answer's file is not sent with GET_MAX: GET_DATARESOURCE serves it.
                    QStringList scratch;
                    if (auto* student = dynamic_cast<TStudent*>(user)) {
                        auto answer = lesson.BuildMaxRes(student, &scratch);
                        answer->set_evaluate(student->evaluateCount);
                        response = std::move(answer);
                    } else {
                        response = lesson.BuildTeamMaxRes(ScreenTeam(lesson, user), &scratch);
                    }
                });
}

void TDmServer::OnGetAct() {
    RegisterCmd(omx3::GET_ACT, omx3::GetActReq::descriptor(),
                [](TUserBase*& user, google::protobuf::Message* message, QIODevice*,
                   std::unique_ptr<google::protobuf::Message>& response, QStringList& files) {
                    const qint32 id = static_cast<const omx3::GetActReq&>(*message).id();
                    TModelLock lock;
                    RequireDevice(user);
                    const TLesson& lesson = *OpenLesson();
                    auto* student = dynamic_cast<TStudent*>(user);
                    TTeam* team = student ? nullptr : ScreenTeam(lesson, user);
                    // A group screen gets the next group activity from that number on.
                    TAct* act = student ? FindAct(lesson, id) : FindActAtLeast(lesson, id, true);
                    // A file still in transfer: the device asks again later.
                    if (!act || act->HasPendingFile()) RefuseActNotExist();
                    auto answer = std::make_unique<omx3::GetActRes>();
                    if (student) {
                        student->lastActSeq = act->seq;
                        act->FillPb(*answer->mutable_act(), &files, nullptr);
                    } else {
                        act->FillTeamPb(*answer->mutable_act(), &files, team);
                    }
                    response = std::move(answer);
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
