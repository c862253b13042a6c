// Window 15: the text editor. The handheld only closes it (fun and opt 0), with a plain close as
// its cancel button does, so an unsaved edit is dropped; its report has no sub-message.
#include "TWinEntry.h"

#include "FormRegistry.h"

TWinEntry EditerWinEntry() {
    TWinEntry entry;
    entry.name = QStringLiteral("TEditerForm");
    entry.reference = ReferenceOf(EditerForm);
    return entry;
}
