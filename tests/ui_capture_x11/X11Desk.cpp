/*
 * Lets a test set the X server's desktop picture and send it an Escape key press. Each function
 * opens its own connection and closes it before returning, so they share no state and can be
 * called in any order. Both return false if the display cannot be opened, and sync before closing
 * so that the server has processed their requests.
 */
#include "X11Desk.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

bool SetRootPicture(const QImage& picture) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    // The image and pixmap below are created 24 deep and must match the root window, so another
    // depth returns false with nothing drawn.
    bool ok = DefaultDepth(display, screen) == 24;
    if (ok) {
        // 32 bits per pixel, host order: the same bytes as the picture's.
        XImage* image =
            XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0,
                         const_cast<char*>(reinterpret_cast<const char*>(rgb.constBits())),
                         unsigned(rgb.width()), unsigned(rgb.height()), 32, int(rgb.bytesPerLine()));
        ok = image != nullptr;
        if (ok) {
            const Pixmap pixmap =
                XCreatePixmap(display, root, unsigned(rgb.width()), unsigned(rgb.height()), 24);
            GC gc = XCreateGC(display, pixmap, 0, nullptr);
            XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, unsigned(rgb.width()), unsigned(rgb.height()));
            XFreeGC(display, gc);
            XSetWindowBackgroundPixmap(display, root, pixmap);
            // Setting a background does not repaint the window; clearing it does.
            XClearWindow(display, root);
            // The server keeps the background's contents, so the pixmap's handle can go.
            XFreePixmap(display, pixmap);
            image->data = nullptr; // the picture's, not Xlib's
            XDestroyImage(image);
        }
    }
    XSync(display, False);
    XCloseDisplay(display);
    return ok;
}

bool XTestEscape() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    int event = 0, error = 0, major = 0, minor = 0;
    const bool ok = XTestQueryExtension(display, &event, &error, &major, &minor);
    if (ok) {
        const KeyCode key = XKeysymToKeycode(display, XK_Escape);
        XTestFakeKeyEvent(display, key, True, CurrentTime);
        // Without the release the server would go on treating Escape as held down.
        XTestFakeKeyEvent(display, key, False, CurrentTime);
        XSync(display, False);
    }
    XCloseDisplay(display);
    return ok;
}
