// Shaping a top-level window of this process's X connection: without a compositing manager
// a translucent window would paint black over the desktop, so it is cut to what it shows.
// UI thread only; every call does nothing (false) when the program does not run on X11.
#pragma once

#include <QList>
#include <QRect>

// True when a compositing manager owns the screen's _NET_WM_CM_Sn selection.
bool X11CompositorRunning();

// Cuts the window (its X id) to the rectangles, in physical pixels relative to the window;
// an empty list leaves nothing of it on screen. Its input shape is emptied too, so clicks
// always reach what lies below.
bool X11SetWindowShape(quintptr window, const QList<QRect>& rects);

// Takes the cut away again: the whole window shows (input shape unchanged).
bool X11ClearWindowShape(quintptr window);
