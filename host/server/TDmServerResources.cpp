// GET_DATARESOURCE: one resource of an activity of the lesson, its file following the answer:
// a content's material, a choice option's picture, an open question's reference answer, or a
// student's answer.
#include "TDmServer.h"

#include "LessonBiz.pb.h"
#include "ModelLock.h"
#include "TAct.h"
#include "TAnswer.h"
#include "TCollectionContent.h"
#include "TDataResource.h"
#include "TDmRequests.h"
#include "TLesson.h"
#include "TOptionQuestionContent.h"
#include "TReplyQuestionContent.h"
#include "TStudent.h"

namespace {

enum TResourceKind {
    KindMaterial = 1,
    KindOption = 2,
    KindReference = 3,
    KindAnswer = 4,
    FirstUnknownKind = 5
};

[[noreturn]] void RefuseUnknown(const QString& text) {
    throw TOmxException(omx3::UNKNOW, text);
}

// The content the request names: the activity's own, or an item of a collection.
TDataContent* NamedContent(const TLesson& lesson, const omx3::GetDataResourceReq& request) {
    TAct* act = FindAct(lesson, request.actnum());
    if (!act) RefuseActNotExist();
    TContent* content = act->content.get();
    if (const TSubItems* items = content ? content->Items() : nullptr) {
        const auto item = request.has_subnum() ? items->find(request.subnum()) : items->end();
        if (item == items->end()) RefuseActNotExist(QStringLiteral("指定的SUB_ITEM不存在"));
        content = item->second->content.get();
    }
    // The resource is a material's or question's own field: a virtual would give collections one.
    TDataContent* data = content ? content->AsData() : nullptr;
    if (!data) RefuseActNotExist(QStringLiteral("指定的Content不存在"));
    return data;
}

const TDataResource* OptionResource(TDataContent* content, qint32 optionNum) {
    // Options are a choice question's own: a virtual would give every other kind options too.
    TOptionQuestionContent* question = content ? content->AsChoice() : nullptr;
    if (!question || !question->options || question->options->empty())
        RefuseActNotExist(QStringLiteral("指定的Content不是选择题，或选项为空"));
    const auto option = question->options->find(optionNum);
    if (option == question->options->end() || !option->second || !option->second->dataResource)
        RefuseActNotExist(QStringLiteral("选项或选项文件不存在"));
    return option->second->dataResource.get();
}

const TDataResource* AnswerResource(TDataContent* content, const omx3::GetDataResourceReq& request,
                                    TUserBase* caller) {
    // Questions alone take answers: nothing else is looked up for any other content.
    if (!content->TakesAnswers()) RefuseActNotExist(QStringLiteral("指定的Content不存在"));
    TStudent* whose = caller->AsStudent();
    if (request.has_studentno()) {
        const auto found = Students ? Students->find(WireText(request.studentno())) : TStudentMap::iterator{};
        if (!Students || found == Students->end()) RefuseUnknown(QStringLiteral("指定的Student不存在"));
        whose = found->second;
    } else if (request.has_answernum()) {
        RefuseUnknown(QStringLiteral("指定的Answer不存在"));
    }
    const TAnswer* answer = content->GetAnswer(whose);
    if (!answer || !answer->answerData) RefuseUnknown(QStringLiteral("指定的Answer不存在"));
    return answer->answerData.get();
}

} // namespace

void TDmServer::OnGetDataResource() {
    RegisterCmd<omx3::GetDataResourceReq>(
        omx3::GET_DATARESOURCE, TCaller::Device,
        [](TUserBase*& user, const omx3::GetDataResourceReq& request, TReply& reply) {
            TModelLock lock;
            const TLesson& lesson = *RequireLesson();
            auto answer = std::make_unique<omx3::GetDataResourceRes>();
            const qint32 kind = request.type();
            if (kind >= FirstUnknownKind) {
                reply.response = std::move(answer);
                return;
            }
            TDataContent* content = NamedContent(lesson, request);
            const TDataResource* resource = nullptr;
            switch (kind) {
            case KindMaterial:
                resource = content->dataResource.get();
                break;
            case KindOption:
                resource = OptionResource(content, request.optionnum());
                break;
            case KindReference:
                resource = content->ReferenceAnswer();
                if (!resource) RefuseActNotExist(QStringLiteral("指定的Content不存在"));
                break;
            case KindAnswer:
                resource = AnswerResource(content, request, user);
                break;
            default: // 0 or below: nothing, once the activity and content exist
                break;
            }
            if (resource) resource->FillPb(*answer->mutable_ds(), &reply.files, false);
            reply.response = std::move(answer);
        });
}
