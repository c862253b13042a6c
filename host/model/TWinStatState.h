// What the window-state report to the teacher's handheld says about the host's windows, kept
// where the connection threads can read it: whether a slide show was found, which tool dialog
// is foremost, and that dialog's own part of the report. The main window and the dialogs keep
// it up to date on the UI thread; the report reads it and never a widget. Model lock.
#pragma once

#include "TLessonBiz.pb.h"

#include <QtGlobal>

struct TWinStatState {
    qint32 ppt = 0;     // 1 while a slide show was found
    qint32 winType = 0; // the foremost tool dialog, 0 when none is open
    // The foremost dialog's sub-message (classOverWin, signWin ...); the other fields unused.
    omx3::TWinStat dialog;

    // No slide show, no dialog.
    void Reset();
};

// The one window state of the run. Model lock.
extern TWinStatState WinStatState;
