// Window 10: peer marking. The handheld shows a tab and starts a picked-students marking with
// its highest mark (the dialog's result is not the handheld's), and reads the tab and whether
// the marking runs.
#include "TWinEntry.h"

#include "FormRegistry.h"
#include "TMarkForm.h"

TWinEntry MarkWinEntry() {
    TWinEntry entry;
    entry.name = QStringLiteral("TMarkForm");
    entry.reference = ReferenceOf(MarkForm);
    entry.operate = [](QWidget& form, const omx3::StartOptReq& request) {
        return qint32(static_cast<TMarkForm&>(form).DoWinOpt(request.fun(), request.opt()));
    };
    entry.fill = [](QWidget& form, omx3::TWinStat& stat) {
        static_cast<const TMarkForm&>(form).FillWinStat(*stat.mutable_stumarkwin());
    };
    return entry;
}
