// The test desktop: a picture as the root window's background, which the X server itself
// paints wherever a window uncovers it, and the Escape key through the test extension.
#pragma once

#include <QImage>

// False without a display. The picture must be the screen's size.
bool SetRootPicture(const QImage& picture);

// Presses and releases Escape; false without a display or the extension.
bool XTestEscape();
