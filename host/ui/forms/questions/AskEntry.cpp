// Window 7: the students' questions. The handheld opens and closes the dialog, switches the
// flying texts and marks everything read, and reads the switch.
#include "TWinEntry.h"

#include "FormRegistry.h"
#include "TAskForm.h"

TWinEntry AskWinEntry() {
    TWinEntry entry;
    entry.name = QStringLiteral("TAskForm");
    entry.reference = ReferenceOf(AskForm);
    entry.open = [] { (new TAskForm())->show(); };
    entry.operate = [](QWidget& form, const omx3::StartOptReq& request) {
        static_cast<TAskForm&>(form).DoWinOpt(request.fun(), request.opt());
        return qint32(0);
    };
    entry.fill = [](QWidget& form, omx3::TWinStat& stat) {
        static_cast<TAskForm&>(form).FillWinStat(*stat.mutable_questionwin());
    };
    return entry;
}
