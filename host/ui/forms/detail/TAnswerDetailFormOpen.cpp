// The answer wall's way into the detail view (AnswerDetailOpen.h), built beside the view: the
// wall includes only the declarations, so it never depends on the view's own header.
#include "TAnswerDetailForm.h"

#include "AnswerDetailOpen.h"
#include "FormRegistry.h"
#include "TReplyQuestionContent.h"

namespace {

// The view takes its own references under the lock; these are taken here under it.
std::vector<TModelRef<TAnswer>> Refs(const std::vector<TAnswer*>& answers) {
    std::vector<TModelRef<TAnswer>> refs;
    refs.reserve(answers.size());
    TModelLock lock;
    for (TAnswer* answer : answers)
        refs.emplace_back(answer);
    return refs;
}

} // namespace

QWidget* CreateAnswerDetail(TAct* act, TReplyQuestionContent* question, std::vector<TAnswer*> answers,
                            int start) {
    TModelRef<TAct> actRef;
    TModelRef<TContent> contentRef;
    {
        TModelLock lock;
        actRef = TModelRef<TAct>(act);
        contentRef = TModelRef<TContent>(question);
    }
    return CreateInSlot<TAnswerDetailForm>(AnswerDetailForm, nullptr, actRef, contentRef, Refs(answers),
                                           start);
}

QWidget* CreateAnswerDetail(qint32 replyType, std::vector<TAnswer*> answers) {
    return CreateInSlot<TAnswerDetailForm>(AnswerDetailForm, nullptr, replyType, Refs(answers));
}
