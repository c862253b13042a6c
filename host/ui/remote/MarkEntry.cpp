// Window 10: peer marking. Until its dialog fills in its remote operations and its part of the
// report, the handheld can close it.
#include "TWinEntry.h"

#include "FormRegistry.h"

TWinEntry MarkWinEntry() {
    TWinEntry entry;
    entry.name = QStringLiteral("TMarkForm");
    entry.reference = ReferenceOf(MarkForm);
    return entry;
}
