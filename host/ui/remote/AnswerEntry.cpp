// Window 12: the answer wall. Until its dialog fills in its remote operations and its part of the
// report, the handheld can close it.
#include "TWinEntry.h"

#include "FormRegistry.h"

TWinEntry AnswerWinEntry() {
    TWinEntry entry;
    entry.name = QStringLiteral("TAnswerForm");
    entry.reference = ReferenceOf(AnswerForm);
    return entry;
}
