// What the more-tools dialog shows that the handheld's window-state report reads (threads
// never read widgets): whether the dialog exists and whether its second sign-in tool is
// used up. The dialog writes it; the report reads it. Model lock.
#pragma once

namespace omx3 {
class ClassOverWinPb;
}

struct TLessonFormState {
    bool open = false;
    // The second sign-in was started before the dialog was built or from it.
    bool secondSignStarted = false;
};

// The one more-tools dialog's state. Model lock.
extern TLessonFormState LessonFormState;

// The report's part for the dialog: group 1 when the current lesson is grouped, secondSign 1
// when the dialog's second sign-in tool is used up. Takes the model lock.
void FillClassOverWin(omx3::ClassOverWinPb& win);
