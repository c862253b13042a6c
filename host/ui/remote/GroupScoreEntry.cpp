// Window 4: the group score chart. Until its dialog fills in its remote operations and its part of the
// report, the handheld can close it.
#include "TWinEntry.h"

#include "forms/TGroupScoreForm.h"

TWinEntry GroupScoreWinEntry() {
    TWinEntry entry;
    entry.name = QStringLiteral("TGroupScoreForm");
    entry.reference = ReferenceOf(GroupScoreForm);
    return entry;
}
