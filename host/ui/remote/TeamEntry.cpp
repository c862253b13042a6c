// Window 6: the group-screen mode dialog. Until its dialog fills in its remote operations and its part of the
// report, the handheld can open and close it.
#include "TWinEntry.h"

#include "FormRegistry.h"
#include "forms/TTeamForm.h"

TWinEntry TeamWinEntry() {
    TWinEntry entry;
    entry.name = QStringLiteral("TTeamForm");
    entry.reference = ReferenceOf(TeamForm);
    entry.open = [] { (new TTeamForm())->show(); };
    // Functions 1 to 3 change nothing on the host.
    entry.operate = [](QWidget&, const omx3::StartOptReq&) { return 0; };
    return entry;
}
