// Window 6: the group-screen mode dialog. The handheld opens and closes it, its functions 1 to
// 3 do nothing, and function 4 sets the mode from its copy of screenOpt. It has no part in the
// window-state report.
#include "TWinEntry.h"

#include "FormRegistry.h"
#include "TTeamForm.h"

TWinEntry TeamWinEntry() {
    TWinEntry entry;
    entry.name = QStringLiteral("TTeamForm");
    entry.reference = ReferenceOf(TeamForm);
    entry.open = [] { (new TTeamForm())->show(); };
    entry.operate = [](QWidget& form, const omx3::StartOptReq& request) {
        static_cast<TTeamForm&>(form).DoNothing(request.fun(), request.opt());
        return 0;
    };
    entry.operateLater = [](QWidget& form, const TWinOptData& data) {
        // The deferred copy is a generic protobuf message: the request that posted it may carry none.
        const auto* option = dynamic_cast<const omx3::ScreenOptPb*>(data.copy.get());
        if (option) static_cast<TTeamForm&>(form).SetMode(*option);
    };
    return entry;
}
