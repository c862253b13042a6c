// The X11 screen copy against a window that the test draws itself with Xlib: the copy must
// show the pattern where it was drawn, from any thread, and pad areas off the screen.
#include "X11ScreenCopy.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <optional>
#include <thread>

namespace {

// These values keep the window inside the 1280 x 1024 area of the first test, with room for the
// margins of the area test. kW is even, so the red and blue halves are both 40 pixels wide.
constexpr int kX = 200, kY = 150, kW = 80, kH = 60;

// An override-redirect window at (kX, kY): left half red, right half blue, with a white 4 x 4
// square in its top-left corner so that the pattern has one orientation.
class PatternWindow {
public:
    PatternWindow() : FDpy(XOpenDisplay(nullptr)) {
        if (!FDpy) return;
        const int screen = DefaultScreen(FDpy);
        XSetWindowAttributes a{};
        // Keeps a window manager from moving or framing the window, which would shift the pattern
        // away from (kX, kY).
        a.override_redirect = True;
        a.background_pixel = BlackPixel(FDpy, screen);
        a.event_mask = ExposureMask | StructureNotifyMask;
        FWin = XCreateWindow(FDpy, RootWindow(FDpy, screen), kX, kY, kW, kH, 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
        XMapRaised(FDpy, FWin);
        XEvent ev;
        // What is drawn before the window is viewable is lost, so drawing waits for the first
        // Expose. Other events, such as MapNotify, are read and dropped.
        do {
            XWindowEvent(FDpy, FWin, ExposureMask | StructureNotifyMask, &ev);
        } while (ev.type != Expose);
        GC gc = XCreateGC(FDpy, FWin, 0, nullptr);
        XSetForeground(FDpy, gc, Pixel(0xFF, 0, 0));
        XFillRectangle(FDpy, FWin, gc, 0, 0, kW / 2, kH);
        XSetForeground(FDpy, gc, Pixel(0, 0, 0xFF));
        XFillRectangle(FDpy, FWin, gc, kW / 2, 0, kW - kW / 2, kH);
        // The white square goes last because it lies on the red half, which would otherwise paint
        // over it.
        XSetForeground(FDpy, gc, Pixel(0xFF, 0xFF, 0xFF));
        XFillRectangle(FDpy, FWin, gc, 0, 0, 4, 4);
        XFreeGC(FDpy, gc);
        // Returns only once the server has carried out the drawing, so a copy made after the
        // constructor finds the whole pattern, even through another connection.
        XSync(FDpy, False);
    }
    ~PatternWindow() {
        if (!FDpy) return;
        XDestroyWindow(FDpy, FWin);
        XCloseDisplay(FDpy);
    }
    bool ok() const { return FDpy != nullptr; }

private:
    // Xlib takes 16-bit channels: 255 * 257 = 65535, so a full 8-bit channel becomes a full 16-bit
    // one and 0 stays 0.
    unsigned long Pixel(int r, int g, int b) {
        XColor c{};
        c.red = static_cast<unsigned short>(r * 257);
        c.green = static_cast<unsigned short>(g * 257);
        c.blue = static_cast<unsigned short>(b * 257);
        XAllocColor(FDpy, DefaultColormap(FDpy, DefaultScreen(FDpy)), &c);
        return c.pixel;
    }
    Display* FDpy;
    Window FWin = 0;
};

bool IsPatternAt(const QImage& img, int x, int y) {
    // The bounds come first because QImage::pixel must not be asked for a point outside the image.
    // A null image has width 0 and fails here too.
    if (x < 0 || y < 0 || x + kW > img.width() || y + kH > img.height()) return false;
    // The mask drops the alpha byte, so only the colour is compared.
    auto at = [&](int dx, int dy) { return img.pixel(x + dx, y + dy) & 0xFFFFFF; };
    // The points (39, 59) and (40, 0) lie on either side of the seam between red and blue, so a
    // shift by one column fails. A mirrored or flipped copy fails at the white corner.
    return at(0, 0) == 0xFFFFFF && at(3, 3) == 0xFFFFFF && at(5, 5) == 0xFF0000 &&
           at(kW / 2 - 1, kH - 1) == 0xFF0000 && at(kW / 2, 0) == 0x0000FF &&
           at(kW - 1, kH - 1) == 0x0000FF && at(0, kH - 1) == 0xFF0000;
}

// Where the pattern's top-left corner lies in the image.
std::optional<QPoint> FindPattern(const QImage& img) {
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF && IsPatternAt(img, x, y)) return QPoint(x, y);
    return std::nullopt;
}

} // namespace

TEST(X11ScreenCopy, FindsTheDrawnPatternOnTheWholeScreen) {
    PatternWindow w;
    ASSERT_TRUE(w.ok()) << "no X display: run under xvfb-run";
    const QImage shot = X11CopyScreen(QRect(0, 0, 1280, 1024));
    ASSERT_EQ(shot.size(), QSize(1280, 1024));
    const auto at = FindPattern(shot);
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(*at, QPoint(kX, kY));
}

TEST(X11ScreenCopy, AreaCopyStartsAtItsCorner) {
    PatternWindow w;
    ASSERT_TRUE(w.ok());
    // The area starts at (190, 130), so the pattern must appear at (10, 20) in the copy.
    const QImage part = X11CopyScreen(QRect(kX - 10, kY - 20, kW + 30, kH + 40));
    ASSERT_EQ(part.size(), QSize(kW + 30, kH + 40));
    EXPECT_TRUE(IsPatternAt(part, 10, 20));
}

TEST(X11ScreenCopy, WorksOffTheUiThread) {
    PatternWindow w;
    ASSERT_TRUE(w.ok());
    QImage shot;
    std::thread t([&] { shot = X11CopyScreen(QRect(kX, kY, kW, kH)); });
    // The join puts the thread's write to shot before the read below.
    t.join();
    EXPECT_TRUE(IsPatternAt(shot, 0, 0));
}

TEST(X11ScreenCopy, AreasOffTheScreenAreBlack) {
    PatternWindow w;
    ASSERT_TRUE(w.ok());
    // On a 1280 x 1024 screen, pixel (15, 15) of this area is screen point (1285, 1029), past both
    // edges. qRgb sets alpha to 255, so the padding must be opaque as well as black.
    const QImage edge = X11CopyScreen(QRect(1270, 1014, 20, 20));
    ASSERT_EQ(edge.size(), QSize(20, 20));
    EXPECT_EQ(edge.pixel(15, 15), qRgb(0, 0, 0));
    // An area of no width gives a null image, while one wholly off the screen still gives an image
    // of the size asked for.
    EXPECT_TRUE(X11CopyScreen(QRect(0, 0, 0, 10)).isNull());
    const QImage outside = X11CopyScreen(QRect(5000, 5000, 8, 8));
    EXPECT_EQ(outside.size(), QSize(8, 8));
}
