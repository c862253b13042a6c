// Window 3: grouping. The handheld chooses a mode or confirms the groups 100 ms after its
// request, with the request's group options; it reads the roster's size back.
#include "TWinEntry.h"

#include "FormRegistry.h"
#include "TGroupForm.h"

TWinEntry GroupWinEntry() {
    TWinEntry entry;
    entry.name = QStringLiteral("TGroupForm");
    entry.reference = ReferenceOf(GroupForm);
    entry.operateLater = [](QWidget& form, const TWinOptData& data) {
        omx3::GroupOptPb options;
        if (data.copy) options.CopyFrom(*data.copy);
        static_cast<TGroupForm&>(form).DoWinOpt(data.fun, options);
    };
    entry.fill = [](QWidget& form, omx3::TWinStat& stat) {
        static_cast<TGroupForm&>(form).FillWinStat(*stat.mutable_groupwin());
    };
    return entry;
}
