#include "XTestClick.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

bool XTestClick(int x, int y) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    int event = 0, error = 0, major = 0, minor = 0;
    const bool ok = XTestQueryExtension(display, &event, &error, &major, &minor);
    if (ok) {
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
    }
    XCloseDisplay(display);
    return ok;
}
