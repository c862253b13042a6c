// Window 5: the students' applications. Until its dialog fills in its remote operations and its part of the
// report, the handheld can close it and refuse them all.
#include "TWinEntry.h"

#include "FormRegistry.h"

TWinEntry ApplyWinEntry() {
    TWinEntry entry;
    entry.name = QStringLiteral("TApplyForm");
    entry.reference = ReferenceOf(ApplyForm);
    return entry;
}
