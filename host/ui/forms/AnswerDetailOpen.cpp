// Until the detail view lands, a plain dialog of the view's name and caption takes its slot, so
// the wall's hand-over (hide, show the view, come back when it closes) already works.
#include "AnswerDetailOpen.h"

#include "FormRegistry.h"
#include "TRegistryForm.h"

namespace {

QWidget* StandIn() {
    TBaseDesign design;
    design.Name = QStringLiteral("AnswerDetailForm");
    design.Caption = QStringLiteral("答案");
    return new TRegistryForm(AnswerDetailForm, design);
}

} // namespace

QWidget* CreateAnswerDetail(TAct*, TReplyQuestionContent*, std::vector<TAnswer*>, int) {
    return StandIn();
}

QWidget* CreateAnswerDetail(qint32, std::vector<TAnswer*>) {
    return StandIn();
}
