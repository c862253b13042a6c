// Window 11: the push dialog. Until its dialog fills in its remote operations and its part of the
// report, the handheld can open and close it.
#include "TWinEntry.h"

#include "FormRegistry.h"
#include "forms/TPushForm.h"

TWinEntry PushWinEntry() {
    TWinEntry entry;
    entry.name = QStringLiteral("TPushForm");
    entry.reference = ReferenceOf(PushForm);
    entry.open = [] { (new TPushForm())->show(); };
    return entry;
}
