// Copies of the X screen, usable from any thread: each copy talks to the X server over its
// own connection.
#pragma once

#include <QImage>
#include <QRect>

// The area of the root window given in physical pixels, as an RGB32 image. Parts of the area
// outside the screen come back black. A null image when there is no X display or the copy
// failed.
QImage X11CopyScreen(const QRect& area);
