/*
 * Fills the X display with a computed pattern and scrolls it until the given time is up. Each
 * frame is drawn into one client-side buffer, sent whole to the window, and followed by a pause.
 * The pattern depends on the frame number alone, so a slow frame delays the scrolling but skips no
 * step.
 */
#include "MovingPicture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

int RunMovingPicture(int seconds) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const int screen = DefaultScreen(d);
    const int w = DisplayWidth(d, screen), h = DisplayHeight(d, screen);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    const Window win = XCreateWindow(d, RootWindow(d, screen), 0, 0, unsigned(w), unsigned(h), 0,
                                     CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &attrs);
    XMapRaised(d, win);
    const GC gc = XCreateGC(d, win, 0, nullptr);
    auto* data = static_cast<char*>(std::malloc(size_t(w) * size_t(h) * 4));
    XImage* img = XCreateImage(d, DefaultVisual(d, screen), unsigned(DefaultDepth(d, screen)), ZPixmap, 0,
                               data, unsigned(w), unsigned(h), 32, 0);
    auto* px = reinterpret_cast<uint32_t*>(data);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (int frame = 0; std::chrono::steady_clock::now() < end; ++frame) {
        const int shift = frame * 6;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int sx = x + shift, sy = y + shift / 2;
                const uint32_t band = ((sx / 40 + sy / 40) & 1) ? 0x202020u : 0x000000u;
                const uint32_t r = uint32_t(sx * 255 / (w + 1)) & 0xFF,
                               g = uint32_t(sy * 255 / (h + 1)) & 0xFF;
                // At frame 0 a box covers x 320 to 479 and y 120 to 239, repeating every 800 and
                // 480 pixels; by frame 10 the shift is 60, so it sits 60 further left and 30
                // higher.
                const bool box = ((sx / 160) % 5 == 2) && ((sy / 120) % 4 == 1);
                px[size_t(y) * size_t(w) + size_t(x)] =
                    box ? 0xF0E0C0u : ((r << 16) | (g << 8) | 0x80u) + band;
            }
        XPutImage(d, win, gc, img, 0, 0, 0, 0, unsigned(w), unsigned(h));
        XSync(d, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Frees the malloc'd pixels along with the image, so data needs no free of its own.
    XDestroyImage(img);
    XFreeGC(d, gc);
    XCloseDisplay(d);
    return 0;
}
