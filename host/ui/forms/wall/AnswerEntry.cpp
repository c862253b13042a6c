// Window 12: the answer wall. The handheld reads its order, view, marking and end states,
// admits an operation through the wall's DoWinOpt (its -6 carries the choice question's facts)
// and has it done 100 ms later by DoViewOpt on the wall open then.
#include "TWinEntry.h"

#include "FormRegistry.h"
#include "TAnswerForm.h"

TWinEntry AnswerWinEntry() {
    TWinEntry entry;
    entry.name = QStringLiteral("TAnswerForm");
    entry.reference = ReferenceOf(AnswerForm);
    entry.operate = [](QWidget& form, const omx3::StartOptReq& request) {
        auto* wall = qobject_cast<TAnswerForm*>(&form);
        return wall ? qint32(wall->DoWinOpt(request.fun(), request.opt(), request.actopt())) : -1;
    };
    entry.operateLater = [](QWidget& form, const TWinOptData& data) {
        if (auto* wall = qobject_cast<TAnswerForm*>(&form)) wall->DoViewOpt(data.fun, data.opt);
    };
    entry.choice = [](QWidget& form) -> std::optional<TChoiceFacts> {
        auto* wall = qobject_cast<TAnswerForm*>(&form);
        TChoiceFacts facts;
        if (!wall || !wall->ChoiceFacts(facts.isMult, facts.optionCnt)) return std::nullopt;
        return facts;
    };
    entry.fill = [](QWidget& form, omx3::TWinStat& stat) {
        if (auto* wall = qobject_cast<TAnswerForm*>(&form)) wall->FillWinStat(*stat.mutable_stuanswerwin());
    };
    return entry;
}
