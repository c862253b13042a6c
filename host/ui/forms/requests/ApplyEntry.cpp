// Window 5: the students' join requests. The handheld accepts one by account (the answer is the
// dialog's), refuses all through the dialog's button, and reads the applicants.
#include "TWinEntry.h"

#include "FormRegistry.h"
#include "TApplyForm.h"

TWinEntry ApplyWinEntry() {
    TWinEntry entry;
    entry.name = QStringLiteral("TApplyForm");
    entry.reference = ReferenceOf(ApplyForm);
    entry.operate = [](QWidget& form, const omx3::StartOptReq& request) {
        return qint32(static_cast<TApplyForm&>(form).DoWinOpt(QString::fromStdString(request.account())));
    };
    entry.fill = [](QWidget& form, omx3::TWinStat& stat) {
        static_cast<TApplyForm&>(form).FillWinStat(*stat.mutable_applywin());
    };
    return entry;
}
