// A real mouse click through the X server's test extension, as a user's would arrive.
#pragma once

// Moves the pointer to (x, y) of the root window and clicks the left button there; false
// without a display or the extension.
bool XTestClick(int x, int y);
