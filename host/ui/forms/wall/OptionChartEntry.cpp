// Window 13: the option chart. The handheld closes it and switches its two views, the pie
// also while its button is disabled (a question worth no score), and reads which view shows.
#include "TWinEntry.h"

#include "FormRegistry.h"
#include "TOptionChartForm.h"

#include <cstring>

TWinEntry OptionChartWinEntry() {
    TWinEntry entry;
    entry.name = QStringLiteral("TOptionChartForm");
    entry.reference = ReferenceOf(OptionChartForm);
    entry.click = [](QWidget& form, const char* control) {
        auto* chart = qobject_cast<TOptionChartForm*>(&form);
        if (!chart) return;
        if (!std::strcmp(control, "CntBtn"))
            chart->CntBtnClick();
        else if (!std::strcmp(control, "CorrectBtn"))
            chart->CorrectBtnClick();
    };
    entry.fill = [](QWidget& form, omx3::TWinStat& stat) {
        if (auto* chart = qobject_cast<TOptionChartForm*>(&form)) chart->FillWinStat(*stat.mutable_piewin());
    };
    return entry;
}
