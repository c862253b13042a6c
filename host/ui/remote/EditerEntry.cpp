// Window 15: the text editor. Until its dialog fills in its remote operations and its part of the
// report, the handheld can close it.
#include "TWinEntry.h"

#include "FormRegistry.h"

TWinEntry EditerWinEntry() {
    TWinEntry entry;
    entry.name = QStringLiteral("TEditerForm");
    entry.reference = ReferenceOf(EditerForm);
    return entry;
}
