// Window 2: the sign-in board. Until its dialog fills in its remote operations and its part of the
// report, the handheld can close it.
#include "TWinEntry.h"

#include "FormRegistry.h"

TWinEntry SignInWinEntry() {
    TWinEntry entry;
    entry.name = QStringLiteral("TSignInForm");
    entry.reference = ReferenceOf(SignInForm);
    return entry;
}
