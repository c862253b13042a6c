// Window 2: the sign-in board. The handheld orders the tiles, switches the view and the joining
// switch through the board's own operation, and reads the same four settings back.
#include "TWinEntry.h"

#include "FormRegistry.h"
#include "TSignInForm.h"

TWinEntry SignInWinEntry() {
    TWinEntry entry;
    entry.name = QStringLiteral("TSignInForm");
    entry.reference = ReferenceOf(SignInForm);
    entry.operate = [](QWidget& form, const omx3::StartOptReq& request) {
        static_cast<TSignInForm&>(form).DoWinOpt(request.fun(), request.opt());
        return qint32(0);
    };
    entry.fill = [](QWidget& form, omx3::TWinStat& stat) {
        static_cast<TSignInForm&>(form).FillWinStat(*stat.mutable_signwin());
    };
    return entry;
}
