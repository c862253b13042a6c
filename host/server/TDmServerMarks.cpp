// A student's judgement: the marks he gives in the teacher's peer marking (MARK) and the
// flowers he sends for the lesson (EVALUATE), at most five.
#include "TDmServer.h"

#include "HostMessages.h"
#include "LessonBiz.pb.h"
#include "ModelLock.h"
#include "TDmRequests.h"
#include "TMarkFormState.h"
#include "TStudent.h"

namespace {

constexpr qint32 MaxFlowers = 5;

} // namespace

void TDmServer::OnMark() {
    RegisterCmd<omx3::MarkReq>(
        omx3::MARK, TCaller::Student, [](TUserBase*& user, const omx3::MarkReq& request, TReply& reply) {
            {
                TModelLock lock;
                RequireLesson();
                TStudent* marker = user->AsStudent();
                if (!MarkFormState.open)
                    throw TOmxException(omx3::MARK_UNKNOW, QStringLiteral("当前没有打分"));
                // A failure ends the list: the marks before it stay, no refresh follows.
                for (const omx3::MarkScoreReq& entry : request.scores()) {
                    const QString id = entry.has_id() ? WireText(entry.id()) : QStringLiteral("0");
                    switch (MarkFormState.AddMark(marker, id, entry.score())) {
                    case TMarkFormState::Stored:
                    case TMarkFormState::Dropped:
                        break;
                    case TMarkFormState::NotFound:
                        throw TOmxException(omx3::MARK_UNKNOW, QStringLiteral("未找到指定学生"));
                    case TMarkFormState::NotANumber:
                        throw TOmxException(omx3::SYSTEM, QStringLiteral("系统错误"));
                    }
                }
            }
            // The dialog redraws on the UI thread, without this thread waiting for it; a
            // refresh still on its way will read these marks too.
            if (!MarkFormState.refreshPosted.exchange(true)) PostToMainWindow(WM_MARKS_CHANGED);
            reply.response = std::make_unique<omx3::MarkRes>();
        });
}

void TDmServer::OnEvaluate() {
    RegisterCmd<omx3::EvaluateReq>(
        omx3::EVALUATE, TCaller::Student, [](TUserBase*& user, const omx3::EvaluateReq&, TReply& reply) {
            TModelLock lock;
            RequireLesson();
            TStudent* student = user->AsStudent();
            // Counted and checked in one hold: never a sixth flower.
            if (student->evaluateCount >= MaxFlowers)
                throw TOmxException(omx3::EVALUATE_OVER, QStringLiteral("送花太多了"));
            auto answer = std::make_unique<omx3::EvaluateRes>();
            answer->set_cnt(++student->evaluateCount);
            reply.response = std::move(answer);
        });
}
