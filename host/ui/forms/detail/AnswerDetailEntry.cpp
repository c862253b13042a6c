// Window 16: one answer in detail. Until its dialog fills in its remote operations and its part of the
// report, the handheld can close it.
#include "TWinEntry.h"

#include "FormRegistry.h"

TWinEntry AnswerDetailWinEntry() {
    TWinEntry entry;
    entry.name = QStringLiteral("TAnswerDetailForm");
    entry.reference = ReferenceOf(AnswerDetailForm);
    return entry;
}
