// Window 13: the option chart. Until its dialog fills in its remote operations and its part of the
// report, the handheld can close it and press its two buttons.
#include "TWinEntry.h"

#include "FormRegistry.h"

TWinEntry OptionChartWinEntry() {
    TWinEntry entry;
    entry.name = QStringLiteral("TOptionChartForm");
    entry.reference = ReferenceOf(OptionChartForm);
    return entry;
}
