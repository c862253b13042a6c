// Slide shows of other programs on the X11 desktop: the front-most one found by its window
// title, and the keys that turn its slides. UI thread only (Qt's X connection); every call
// finds nothing (0, false) when the program does not run on X11.
#pragma once

#include <QString>
#include <QtGlobal>

struct TSlideShowMatch {
    quintptr window = 0; // X window id, 0 when none was found
    bool wps = false;    // which of the two kinds of slide show it is
};

// Whether a window title names a slide show: it begins with "PowerPoint" or with
// "WPS演示 幻灯片放映" (an empty or other title: window stays 0).
TSlideShowMatch MatchSlideShowTitle(const QString& title);

// The front-most top-level window of another program that is mapped, is no transient
// window of another and whose title (_NET_WM_NAME, else WM_NAME) names a slide show. The
// windows come front to back from the window manager's _NET_CLIENT_LIST_STACKING, or from
// the root's stacking order when no window manager publishes it. Windows of this process
// are never taken.
TSlideShowMatch X11FindSlideShow();

// True when an EWMH window manager runs (its _NET_SUPPORTING_WM_CHECK window is alive).
bool X11WindowManagerRunning();

// Activates the window (_NET_ACTIVE_WINDOW through the window manager when it supports it,
// else raise and focus) and sends a Right (forward) or Left key press and release with
// XTest. False when the keys could not be sent.
bool X11SendSlideKey(quintptr window, bool forward);
