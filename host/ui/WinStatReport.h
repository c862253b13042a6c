// The window-state report for the teacher's handheld (PUSH_WIN_STAT): whether a slide show
// runs, whether devices may mirror, and the foremost tool dialog. Until the handheld's window
// control lands, the window state stays at its defaults: no slide show, no tool dialog.
#pragma once

// Sends the report to the teacher's handheld when it is connected; nothing otherwise. Does
// not wait for the network. UI thread.
void PushTState();
