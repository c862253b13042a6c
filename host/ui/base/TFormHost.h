// What the host's dialogs need of the main window: the style sheet they all wear, the program
// folder, a copy of the teacher's screen, the time-ups that waited for a modal dialog and the
// run's group-screen services. The main window gives itself to the dialog base while it exists,
// so a dialog never reaches up to the main window's own class; without one (a dialog tested
// alone) the base answers for it.
#pragma once

#include <QString>

struct TTeamScreenServices;

class TFormHost {
public:
    // The style sheet of every dialog: the built-in one or "Style.style" of the program folder.
    virtual QString StyleSheet() const = 0;
    // The program folder, ending with a separator: where "tmp.jpg" lies.
    virtual const QString& AppDir() const = 0;
    // Copies the teacher's screen, whole or an area the teacher selects, into "tmp.jpg" of the
    // program folder and returns its path; empty when no area was selected. Throws
    // std::runtime_error when the screen cannot be read or the file written.
    virtual QString TakeScreenshot(bool whole) = 0;
    // The time-ups that came while a correct-answer dialog was open: whoever closed such a
    // dialog calls it.
    virtual void RunQueuedTimeUps() = 0;
    // The group screens' push engine, mirroring display, clock and status push as the host's
    // core has them; null while no core runs.
    virtual const TTeamScreenServices* TeamScreenServices() const = 0;

protected:
    ~TFormHost() = default;
};
