// Window 4: the group score chart. The handheld closes it; the report names it without a part
// of its own. Opening it again from the more-tools dialog brings the open one up.
#include "TWinEntry.h"

#include "TGroupScoreForm.h"

TWinEntry GroupScoreWinEntry() {
    TWinEntry entry;
    entry.name = QStringLiteral("TGroupScoreForm");
    entry.reference = ReferenceOf(GroupScoreForm);
    return entry;
}
