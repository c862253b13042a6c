// Window 9: teacher scoring. Until its dialog fills in its remote operations and its part of the
// report, the handheld can close it.
#include "TWinEntry.h"

#include "FormRegistry.h"

TWinEntry TeacherMarkWinEntry() {
    TWinEntry entry;
    entry.name = QStringLiteral("TTeacherMarkForm");
    entry.reference = ReferenceOf(TeacherMarkForm);
    return entry;
}
