// Window 7: the students' questions. Until its dialog fills in its remote operations and its part of the
// report, the handheld can open and close it.
#include "TWinEntry.h"

#include "FormRegistry.h"
#include "forms/TAskForm.h"

TWinEntry AskWinEntry() {
    TWinEntry entry;
    entry.name = QStringLiteral("TAskForm");
    entry.reference = ReferenceOf(AskForm);
    entry.open = [] { (new TAskForm())->show(); };
    return entry;
}
