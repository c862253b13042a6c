/*
 * Feeds synthetic pointer input to the X server through XTest and checks whether a window manager
 * is in charge. Each function opens its own connection to the default display and closes it before
 * returning, so no state is shared between calls. A false result can also mean that no display
 * could be opened.
 */
#include "XTestClick.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

bool XTestClick(int x, int y) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    int event = 0, error = 0, major = 0, minor = 0;
    const bool ok = XTestQueryExtension(display, &event, &error, &major, &minor);
    if (ok) {
        // Screen -1 means the screen the pointer is already on.
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
    }
    XCloseDisplay(display);
    return ok;
}

bool XTestDrag(int x, int y, int toX, int toY, const std::function<void()>& between) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    int event = 0, error = 0, major = 0, minor = 0;
    const bool ok = XTestQueryExtension(display, &event, &error, &major, &minor);
    if (ok) {
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XSync(display, False);
        // The callback runs 13 times in all: on arrival, after the press, after each of the ten
        // moves and after the release. Each XSync before it makes the server process the event
        // first.
        between();
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XSync(display, False);
        between();
        constexpr int Steps = 10;
        for (int i = 1; i <= Steps; ++i) {
            // Multiplying before dividing keeps the integer steps even and the end exact: from 10
            // to 25, step 1 gives 11 and step 10 gives 25.
            XTestFakeMotionEvent(display, -1, x + (toX - x) * i / Steps, y + (toY - y) * i / Steps,
                                 CurrentTime);
            XSync(display, False);
            between();
        }
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
        between();
    }
    XCloseDisplay(display);
    return ok;
}

bool WindowManagerRunning() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // An absent property still returns Success, with zero items, hence the item count.
    const bool found =
        XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType, &type,
                           &format, &items, &after, &data) == Success &&
        items == 1;
    if (data) XFree(data);
    // It has also taken over the placing of windows: it redirects the root's map requests.
    XWindowAttributes root{};
    // all_event_masks combines the selections of all clients, so another connection's redirect
    // shows here.
    const bool managing = found && XGetWindowAttributes(display, DefaultRootWindow(display), &root) &&
                          (root.all_event_masks & SubstructureRedirectMask);
    XCloseDisplay(display);
    return managing;
}
