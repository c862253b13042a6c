// Window 3: grouping. Until its dialog fills in its remote operations and its part of the
// report, the handheld can close it.
#include "TWinEntry.h"

#include "FormRegistry.h"

TWinEntry GroupWinEntry() {
    TWinEntry entry;
    entry.name = QStringLiteral("TGroupForm");
    entry.reference = ReferenceOf(GroupForm);
    return entry;
}
