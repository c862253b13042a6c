// Window 8: random pick and quick answer. Until its dialog fills in its remote operations and its part of the
// report, the handheld can open and close it and press its marking buttons.
#include "TWinEntry.h"

#include "FormRegistry.h"
#include "forms/TRouletteForm.h"

TWinEntry RouletteWinEntry() {
    TWinEntry entry;
    entry.name = QStringLiteral("TRouletteForm");
    entry.reference = ReferenceOf(RouletteForm);
    entry.open = [] { (new TRouletteForm())->show(); };
    return entry;
}
