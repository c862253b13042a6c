// What a device may use of the host's screen services (GET_STAT), and the evaluation plans:
// the ones a student may still answer (GET_EVAL_PLANS) and his answers to one of them
// (SUBMIT_EVAL_PLAN_ANSWER).
#include "TDmServer.h"

#include "HostMessages.h"
#include "LessonBiz.pb.h"
#include "ModelLock.h"
#include "ModelPaths.h"
#include "TAttachmentFile.h"
#include "TCollectionContent.h"
#include "TDmRequests.h"
#include "TEval.h"
#include "TOptionQuestionContent.h"
#include "TReplyQuestionContent.h"
#include "TStudent.h"
#include "TSysConfig.h"

namespace {

// Choice flags are compared by position: a short text chose none of the options after it.
constexpr int ChoiceFlagCount = 12;

// One item answer into its question; a file from the attachment into the plan's folder.
void SaveEvalAnswer(TEval& plan, TStudent* student, qint32 itemNum, TQuestionContent* content,
                    const omx3::DataResourcePb& data, QIODevice* attachment) {
    const QString text = WireText(data.data());
    if (auto* choice = dynamic_cast<TOptionQuestionContent*>(content)) {
        choice->PutChoice(student, text.leftJustified(ChoiceFlagCount, u'0'));
        return;
    }
    auto* reply = dynamic_cast<TReplyQuestionContent*>(content);
    if (!reply) return;
    if (data.storagetype() == omx3::LOCAL_FILE) {
        // Named by the student's number: every student's id may be 0.
        const QString name = QStringLiteral("%1_%2%3").arg(itemNum).arg(
            SafeFileName(student->account).left(60),
            ReplyFileExtension(reply->replyType, DeviceSuffix(text)));
        const QString path = PathInFolder(plan.GetWorkDir(), name);
        if (!attachment) throw std::runtime_error("an answer file without an attachment");
        SaveAttachment(*attachment, data.filelen(), path);
        reply->PutReply(student, data.mimetype(), QString(), name);
    } else if (data.storagetype() == omx3::SHORT_TEXT) {
        reply->PutReply(student, data.mimetype(), text, QString());
    }
}

} // namespace

void TDmServer::OnGetStat() {
    RegisterCmd(omx3::GET_STAT, omx3::GetStatReq::descriptor(),
                [this](TUserBase*& user, google::protobuf::Message*, QIODevice*,
                       std::unique_ptr<google::protobuf::Message>& response, QStringList&) {
                    {
                        TModelLock lock;
                        RequireDevice(user);
                    }
                    auto answer = std::make_unique<omx3::GetStatRes>();
                    answer->set_rtsp(FHooks.IsBroadcasting && FHooks.IsBroadcasting());
                    // Without settings (tests) the defaults: no mirroring, screen shots allowed.
                    answer->set_airplay(SysConfig && SysConfig->airplay.load());
                    answer->set_screenshot(((SysConfig ? SysConfig->screenshotStat.load() : 3) & 1) != 0);
                    response = std::move(answer);
                });
}

void TDmServer::OnGetEval() {
    RegisterCmd(omx3::GET_EVAL_PLANS, omx3::GetEvalPlansReq::descriptor(),
                [](TUserBase*& user, google::protobuf::Message* message, QIODevice*,
                   std::unique_ptr<google::protobuf::Message>& response, QStringList& files) {
                    const auto& request = static_cast<const omx3::GetEvalPlansReq&>(*message);
                    auto answer = std::make_unique<omx3::GetEvalPlansRes>();
                    TModelLock lock;
                    RequireDevice(user);
                    const auto* student = dynamic_cast<const TStudent*>(user);
                    for (const auto& [id, plan] : EvaluationRegistry) {
                        if (request.has_evalid()) {
                            if (id != request.evalid()) continue;
                            plan->FillPb(*answer->add_evalplans(), &files);
                            break;
                        }
                        if (plan->listed && !(student && plan->finishedSubIds.count(student->id)))
                            plan->FillPb(*answer->add_evalplans(), &files);
                    }
                    response = std::move(answer);
                });
}

void TDmServer::OnSubmitEvalAnswer() {
    RegisterCmd(omx3::SUBMIT_EVAL_PLAN_ANSWER, omx3::SubmitEvalPlanAnswer::descriptor(),
                [](TUserBase*& user, google::protobuf::Message* message, QIODevice* attachment,
                   std::unique_ptr<google::protobuf::Message>&, QStringList&) {
                    const auto& request = static_cast<const omx3::SubmitEvalPlanAnswer&>(*message);
                    {
                        TModelLock lock;
                        TStudent* student = RequireStudent(user);
                        const auto found = EvaluationRegistry.find(request.etscheduleid());
                        if (found == EvaluationRegistry.end())
                            throw TOmxException(omx3::ACT_NOT_EXIST, QStringLiteral("指定的Eval不存在"));
                        TEval& plan = *found->second;
                        const auto* items = dynamic_cast<TCollectionContent*>(plan.content.get());
                        for (const omx3::ContentItemAnswer& entry : request.itemanswer()) {
                            if (!items || !items->subItems) break;
                            for (const auto& [num, item] : *items->subItems)
                                if (item->content && item->content->id == entry.contentitemid())
                                    SaveEvalAnswer(plan, student, num, item->content.get(),
                                                   entry.dataresourcepb(), attachment);
                        }
                    }
                    PostToMainWindow(WM_ANSWERS_CHANGED);
                });
}
