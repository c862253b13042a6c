// Slide shows for the teacher's handheld: the main window notices one appearing or going and
// turns its slides on request. Both kinds get the same arrow keys: X11 has no command
// message of the one kind to post instead.
#include "TRoomMainForm.h"

#include "TWinStatState.h"
#include "WinStatReport.h"
#include "X11SlideShow.h"

quintptr TRoomMainForm::FindSlideShowWindow() {
    const TSlideShowMatch match = X11FindSlideShow();
    if (match.window) SlideShowIsWps = match.wps;
    return match.window;
}

void TRoomMainForm::SendSlideKey(int forward) {
    const quintptr window = FindSlideShowWindow();
    if (window) X11SendSlideKey(window, forward != 0);
}

void TRoomMainForm::CheckTimerTimer() {
    const bool found = FindSlideShowWindow() != 0;
    if (found == FSlideShow) return;
    FSlideShow = found;
    WinStatState.SetPpt(found);
    PushTState();
}
