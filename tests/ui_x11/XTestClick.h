// A real mouse click through the X server's test extension, as a user's would arrive.
#pragma once

#include <functional>

// Moves the pointer to (x, y) of the root window and clicks the left button there; false
// without a display or the extension.
bool XTestClick(int x, int y);

// Presses the left button at (x, y), moves the pointer to (toX, toY) in steps, and releases
// it there, running `between` after each step (so the caller's windows see the motion).
bool XTestDrag(int x, int y, int toX, int toY, const std::function<void()>& between);

// True once a window manager has announced itself on the root window (_NET_SUPPORTING_WM_CHECK).
bool WindowManagerRunning();
