/*
 * Asks the X server for the pointer's root coordinates over the connection Qt already holds; on
 * failure, including a null argument or a platform other than X11, nothing is written.
 */
#include "X11Pointer.h"

#include <QGuiApplication>

#include <X11/Xlib.h>

bool X11PointerPosition(QPoint* physical) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display || !physical) return false;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned mask = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &mask))
        return false; // the pointer is on another screen
    *physical = QPoint(rootX, rootY);
    return true;
}
