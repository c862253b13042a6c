/*
 * Copies a rectangle of the root window into a QImage over a connection opened and closed within
 * the call. The request is clipped to the root, the clipped part fetched with XGetImage, and its
 * pixels written at their offset into a black image of the full requested size. One common 32-bit
 * layout is copied word by word; others go through XGetPixel and the channel masks.
 */
#include "X11ScreenCopy.h"

#include <QLoggingCategory>

// X headers after Qt's: their macros clash with it.
#include "X11Handles.h"

#include <algorithm>
#include <memory>

Q_LOGGING_CATEGORY(lcX11, "omx.platform.x11")

namespace {

// Counts the zero bits below the mask: 0xFF00 gives 8. An empty mask gives 0 instead of looping
// forever.
int ShiftOf(unsigned long mask) {
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// A channel of an X pixel scaled to 8 bits.
int Channel(unsigned long pixel, unsigned long mask, int shift) {
    if (!mask) return 0;
    const unsigned long max = mask >> shift;
    // With mask 0xF800 and shift 11, max is 31: a field of 31 becomes 255, and 16 becomes 131,
    // rounded down.
    return int(((pixel & mask) >> shift) * 255 / max);
}

} // namespace

QImage X11CopyScreen(const QRect& area) {
    if (area.width() <= 0 || area.height() <= 0) return {};
    XDisplayPtr dpy(XOpenDisplay(nullptr));
    if (!dpy) {
        qCDebug(lcX11) << "no X display to copy the screen from";
        return {};
    }
    const int screen = DefaultScreen(dpy.get());
    const Window root = RootWindow(dpy.get(), screen);
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(dpy.get(), root, &attrs)) return {};

    // XGetImage fails for areas that leave the root window: copy the part inside it.
    const QRect rootRect(0, 0, attrs.width, attrs.height);
    const QRect inside = area.intersected(rootRect);
    QImage out(area.size(), QImage::Format_RGB32);
    out.fill(Qt::black);
    if (inside.isEmpty()) return out;

    XImagePtr img(XGetImage(dpy.get(), root, inside.x(), inside.y(), unsigned(inside.width()),
                            unsigned(inside.height()), AllPlanes, ZPixmap));
    if (!img) {
        qCWarning(lcX11) << "XGetImage failed for" << inside;
        return {};
    }
    const unsigned long rm = img->red_mask, gm = img->green_mask, bm = img->blue_mask;
    const int rs = ShiftOf(rm), gs = ShiftOf(gm), bs = ShiftOf(bm);
    // Where the clipped part lies in the output: an area starting at x = -10 is clipped to 0, so
    // its pixels start at column 10.
    const QPoint at = inside.topLeft() - area.topLeft();
    const bool direct32 = img->bits_per_pixel == 32 && rm == 0xFF0000 && gm == 0xFF00 && bm == 0xFF &&
                          img->byte_order == LSBFirst;
    for (int y = 0; y < inside.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(at.y() + y)) + at.x();
        if (direct32) {
            const auto* src =
                reinterpret_cast<const quint32*>(img->data + qsizetype(y) * img->bytes_per_line);
            for (int x = 0; x < inside.width(); ++x)
                line[x] = 0xFF000000u | (src[x] & 0xFFFFFFu);
        } else {
            for (int x = 0; x < inside.width(); ++x) {
                const unsigned long p = XGetPixel(img.get(), x, y);
                line[x] = qRgb(Channel(p, rm, rs), Channel(p, gm, gs), Channel(p, bm, bs));
            }
        }
    }
    return out;
}
