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
    if (auto* collection = dynamic_cast<TCollectionContent*>(content)) {
        const auto* items = collection->subItems.get();
        const auto item =
            items && request.has_subnum() ? items->find(request.subnum()) : decltype(items->end()){};
        if (!items || !request.has_subnum() || item == items->end())
            RefuseActNotExist(QStringLiteral("指定的SUB_ITEM不存在"));
        content = item->second->content.get();
    }
    auto* data = dynamic_cast<TDataContent*>(content);
    if (!data) RefuseActNotExist(QStringLiteral("指定的Content不存在"));
    return data;
}

const TDataResource* OptionResource(TDataContent* content, qint32 optionNum) {
    auto* question = dynamic_cast<TOptionQuestionContent*>(content);
    if (!question || !question->options || question->options->empty())
        RefuseActNotExist(QStringLiteral("指定的Content不是选择题，或选项为空"));
    const auto option = question->options->find(optionNum);
    if (option == question->options->end() || !option->second || !option->second->dataResource)
        RefuseActNotExist(QStringLiteral("选项或选项文件不存在"));
    return option->second->dataResource.get();
}

const TDataResource* AnswerResource(TDataContent* content, const omx3::GetDataResourceReq& request,
                                    TUserBase* caller) {
    auto* question = dynamic_cast<TQuestionContent*>(content);
    if (!question) RefuseActNotExist(QStringLiteral("指定的Content不存在"));
    TStudent* whose = dynamic_cast<TStudent*>(caller);
    if (request.has_studentno()) {
        const auto found = Students ? Students->find(WireText(request.studentno())) : TStudentMap::iterator{};
        if (!Students || found == Students->end()) RefuseUnknown(QStringLiteral("指定的Student不存在"));
        whose = found->second;
    } else if (request.has_answernum()) {
        RefuseUnknown(QStringLiteral("指定的Answer不存在"));
    }
    const TAnswer* answer = question->GetAnswer(whose);
    if (!answer || !answer->answerData) RefuseUnknown(QStringLiteral("指定的Answer不存在"));
    return answer->answerData.get();
}

} // namespace

void TDmServer::OnGetDataResource() {
    RegisterCmd(omx3::GET_DATARESOURCE, omx3::GetDataResourceReq::descriptor(),
                [](TUserBase*& user, google::protobuf::Message* message, QIODevice*,
                   std::unique_ptr<google::protobuf::Message>& response, QStringList& files) {
                    const auto& request = static_cast<const omx3::GetDataResourceReq&>(*message);
                    TModelLock lock;
                    RequireDevice(user);
                    auto answer = std::make_unique<omx3::GetDataResourceRes>();
                    const qint32 kind = request.type();
                    if (kind >= FirstUnknownKind) {
                        response = std::move(answer);
                        return;
                    }
                    TDataContent* content = NamedContent(*OpenLesson(), request);
                    const TDataResource* resource = nullptr;
                    switch (kind) {
                    case KindMaterial:
                        resource = content->dataResource.get();
                        break;
                    case KindOption:
                        resource = OptionResource(content, request.optionnum());
                        break;
                    case KindReference: {
                        auto* question = dynamic_cast<TReplyQuestionContent*>(content);
                        if (!question || !question->correct)
                            RefuseActNotExist(QStringLiteral("指定的Content不存在"));
                        resource = question->correct.get();
                        break;
                    }
                    case KindAnswer:
                        resource = AnswerResource(content, request, user);
                        break;
                    default: // 0 or below: nothing, once the activity and content exist
                        break;
                    }
                    if (resource) resource->FillPb(*answer->mutable_ds(), &files, false);
                    response = std::move(answer);
                });
}
