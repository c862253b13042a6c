// Owners of Xlib objects for the X11 units of this folder. Include it from .cpp files only:
// the X headers clash with Qt and protobuf.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
struct ImageDestroyer {
    void operator()(XImage* i) const { XDestroyImage(i); }
};

using XDisplayPtr = std::unique_ptr<Display, DisplayCloser>;
using XImagePtr = std::unique_ptr<XImage, ImageDestroyer>;
