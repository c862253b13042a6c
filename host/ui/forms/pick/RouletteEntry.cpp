// Window 8: random pick and quick answer. The handheld picks, lets the students answer or
// assigns at once with its own count and accounts, presses the two marking buttons later, and
// reads the state, whether a pick exists and the signed-in students.
#include "TWinEntry.h"

#include "FormRegistry.h"
#include "TRouletteForm.h"
#include "Typedef.h"

TWinEntry RouletteWinEntry() {
    TWinEntry entry;
    entry.name = QStringLiteral("TRouletteForm");
    entry.reference = ReferenceOf(RouletteForm);
    entry.open = [] { (new TRouletteForm())->show(); };
    entry.operate = [](QWidget& form, const omx3::StartOptReq& request) {
        std::vector<QString> accounts;
        if (request.fun() == 3)
            for (const std::string& account : request.accounts())
                accounts.push_back(FromUtf8(account));
        return qint32(static_cast<TRouletteForm&>(form).DoWinOpt(request.fun(), request.opt(), accounts,
                                                                 request.stucnt()));
    };
    entry.fill = [](QWidget& form, omx3::TWinStat& stat) {
        static_cast<TRouletteForm&>(form).FillWinStat(*stat.mutable_pickwin());
    };
    return entry;
}
