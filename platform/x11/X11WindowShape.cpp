/*
 * Cuts windows to rectangles with the X Shape extension and tells whether a compositor runs.
 * Setting a shape replaces both the bounding and the input region, while clearing resets the
 * bounding region alone. No state is kept here, and a true result means the requests were sent,
 * not that the server accepted them.
 */
#include "X11WindowShape.h"

#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <vector>

namespace {

// Qt's own connection, so the shape requests follow the window's creation in order.
Display* QtDisplay() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

bool ShapeExtension(Display* display) {
    int event = 0;
    int error = 0;
    return XShapeQueryExtension(display, &event, &error);
}

} // namespace

bool X11CompositorRunning() {
    Display* display = QtDisplay();
    if (!display) return false;
    // The selection is named per screen: screen 0 gives _NET_WM_CM_S0.
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    const Atom selection = XInternAtom(display, name.constData(), False);
    return XGetSelectionOwner(display, selection) != 0;
}

bool X11SetWindowShape(quintptr window, const QList<QRect>& rects) {
    Display* display = QtDisplay();
    if (!display || !window || !ShapeExtension(display)) return false;
    std::vector<XRectangle> cut;
    cut.reserve(rects.size());
    // Rectangles with a width or height below 1 are left out.
    for (const QRect& r : rects)
        if (r.isValid())
            cut.push_back({short(r.x()), short(r.y()), static_cast<unsigned short>(r.width()),
                           static_cast<unsigned short>(r.height())});
    // ShapeSet replaces any earlier cut instead of adding to it. Unsorted promises nothing about
    // the order of the rectangles.
    XShapeCombineRectangles(display, Window(window), ShapeBounding, 0, 0, cut.data(), int(cut.size()),
                            ShapeSet, Unsorted);
    XShapeCombineRectangles(display, Window(window), ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    XFlush(display);
    return true;
}

bool X11ClearWindowShape(quintptr window) {
    Display* display = QtDisplay();
    if (!display || !window || !ShapeExtension(display)) return false;
    XShapeCombineMask(display, Window(window), ShapeBounding, 0, 0, 0 /* None */, ShapeSet);
    XFlush(display);
    return true;
}
