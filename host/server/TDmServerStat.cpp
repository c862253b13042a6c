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
#include "TQuestionContent.h"
#include "TReplyQuestionContent.h"
#include "TStudent.h"
#include "TSysConfig.h"

#include <vector>

namespace {

// The files of a student's answers to an evaluation plan, into the plan's folder.
class TPlanFiles : public TAnswerFiles {
public:
    TPlanFiles(TEval& plan, const TStudent& student, QIODevice* attachment, TStagedFiles& staged)
        : FPlan(plan), FStudent(student), FAttachment(attachment), FStaged(staged) {}

    QString Store(const omx3::DataResourcePb& resource, qint32 itemNum, qint32 replyType) override {
        // Named by the student's number: every student's id may be 0.
        const QString name = QStringLiteral("%1_%2%3").arg(itemNum).arg(
            SafeFileName(FStudent.account).left(60),
            ReplyFileExtension(replyType, DeviceSuffix(WireText(resource.data()))));
        const QString path = PathInFolder(FPlan.GetWorkDir(), name);
        if (!FAttachment) throw std::runtime_error("an answer file without an attachment");
        SaveAttachment(*FAttachment, resource.filelen(), path, &FStaged);
        return name;
    }
    // A plan's answers name no item that is not there: nothing is skipped.
    void Skip(const omx3::SubmitAnswerPb&) override {}

private:
    TEval& FPlan;
    const TStudent& FStudent;
    QIODevice* const FAttachment;
    TStagedFiles& FStaged;
};

// The plan answer's files copied into the plan's folder and synced before the model lock is
// taken to store them: under it they are only renamed.
void StagePlanFiles(const omx3::SubmitEvalPlanAnswer& request, QIODevice* attachment, TStagedFiles& staged) {
    if (!attachment) return;
    std::vector<qint64> lengths;
    for (const omx3::ContentItemAnswer& entry : request.itemanswer())
        if (const omx3::DataResourcePb& data = entry.dataresourcepb();
            data.storagetype() == omx3::LOCAL_FILE && data.filelen() > 0)
            lengths.push_back(data.filelen());
    if (lengths.empty()) return;
    QString folder;
    {
        TModelLock lock;
        if (const auto found = EvaluationRegistry.find(request.etscheduleid());
            found != EvaluationRegistry.end())
            folder = found->second->GetWorkDir();
    }
    if (!folder.isEmpty()) staged.Stage(*attachment, lengths, folder);
}

} // namespace

void TDmServer::OnGetStat() {
    RegisterCmd<omx3::GetStatReq>(
        omx3::GET_STAT, TCaller::Device, [this](TUserBase*&, const omx3::GetStatReq&, TReply& reply) {
            auto answer = std::make_unique<omx3::GetStatRes>();
            answer->set_rtsp(FHooks.IsBroadcasting && FHooks.IsBroadcasting());
            // Without settings (tests) the defaults: no mirroring, screen shots allowed.
            answer->set_airplay(SysConfig && SysConfig->airplay.load());
            answer->set_screenshot(((SysConfig ? SysConfig->screenshotStat.load() : 3) & 1) != 0);
            reply.response = std::move(answer);
        });
}

void TDmServer::OnGetEval() {
    RegisterCmd<omx3::GetEvalPlansReq>(
        omx3::GET_EVAL_PLANS, TCaller::Device,
        [](TUserBase*& user, const omx3::GetEvalPlansReq& request, TReply& reply) {
            QStringList& files = reply.files;
            auto answer = std::make_unique<omx3::GetEvalPlansRes>();
            TModelLock lock;
            RequireLesson();
            const TStudent* student = user->AsStudent();
            for (const auto& [id, plan] : EvaluationRegistry) {
                if (request.has_evalid()) {
                    if (id != request.evalid()) continue;
                    plan->FillPb(*answer->add_evalplans(), &files);
                    break;
                }
                if (plan->listed && !(student && plan->finishedSubIds.count(student->id)))
                    plan->FillPb(*answer->add_evalplans(), &files);
            }
            reply.response = std::move(answer);
        });
}

void TDmServer::OnSubmitEvalAnswer() {
    RegisterCmd<omx3::SubmitEvalPlanAnswer>(
        omx3::SUBMIT_EVAL_PLAN_ANSWER, TCaller::Student,
        [](TUserBase*& user, const omx3::SubmitEvalPlanAnswer& request, TReply& reply) {
            TStagedFiles staged;
            StagePlanFiles(request, reply.attachment, staged);
            {
                TModelLock lock;
                RequireLesson();
                TStudent* student = user->AsStudent();
                const auto found = EvaluationRegistry.find(request.etscheduleid());
                if (found == EvaluationRegistry.end())
                    throw TOmxException(omx3::ACT_NOT_EXIST, QStringLiteral("指定的Eval不存在"));
                TEval& plan = *found->second;
                const TSubItems* items = plan.content ? plan.content->Items() : nullptr;
                TPlanFiles files(plan, *student, reply.attachment, staged);
                for (const omx3::ContentItemAnswer& entry : request.itemanswer()) {
                    if (!items) break;
                    for (const auto& [num, item] : *items)
                        if (item->content && item->content->id == entry.contentitemid())
                            item->content->StorePlanAnswer(student, entry.dataresourcepb(), num, files);
                }
            }
            PostToMainWindow(WM_ANSWERS_CHANGED);
        });
}
