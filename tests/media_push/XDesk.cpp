/*
 * Puts known pixels on the X display named by DISPLAY, for a capture to be compared with. Solid
 * rectangles go through the connection opened by the constructor, the noise through a second one
 * owned by its thread, so the two never share Xlib state. Fill uses the first connection
 * unchecked, so Ok must hold before it is called. The rectangles stay up until that connection
 * closes.
 */
#include "XDesk.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

struct XDesk::Impl {
    Display* FDisplay = nullptr;
    std::vector<Window> FWindows;
    std::thread FNoise;
    // Both the "already started" guard and the thread's run flag.
    std::atomic<bool> FNoiseOn{false};
};

XDesk::XDesk() : FImpl(std::make_unique<Impl>()) {
    FImpl->FDisplay = XOpenDisplay(nullptr);
}

XDesk::~XDesk() {
    // The join comes first because the thread reads FImpl on every frame.
    StopNoise();
    if (FImpl->FDisplay) XCloseDisplay(FImpl->FDisplay);
}

bool XDesk::Ok() const {
    return FImpl->FDisplay != nullptr;
}

void XDesk::Fill(int x, int y, int width, int height, uint32_t rgb) {
    Display* d = FImpl->FDisplay;
    XSetWindowAttributes attrs{};
    // Keeps a window manager from moving or framing the window, so the rectangle lands exactly at
    // (x, y).
    attrs.override_redirect = True;
    attrs.background_pixel = rgb; // TrueColor 24-bit: the pixel is 0xRRGGBB
    const Window w =
        XCreateWindow(d, DefaultRootWindow(d), x, y, unsigned(width), unsigned(height), 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
    XMapRaised(d, w);
    XClearWindow(d, w);
    // Returns once the server has handled the requests, so a capture started afterwards finds the
    // colour.
    XSync(d, False);
    FImpl->FWindows.push_back(w);
}

void XDesk::StartNoise() {
    // A second start must stop here: assigning to a joinable std::thread ends the process.
    if (FImpl->FNoiseOn.exchange(true)) return;
    FImpl->FNoise = std::thread([this] {
        // A connection of its own: the test thread keeps using the first one.
        Display* d = XOpenDisplay(nullptr);
        if (!d) return;
        const int screen = DefaultScreen(d);
        const int w = DisplayWidth(d, screen), h = DisplayHeight(d, screen);
        XSetWindowAttributes attrs{};
        attrs.override_redirect = True;
        const Window win =
            XCreateWindow(d, RootWindow(d, screen), 0, 0, unsigned(w), unsigned(h), 0, CopyFromParent,
                          InputOutput, CopyFromParent, CWOverrideRedirect, &attrs);
        XMapRaised(d, win);
        const GC gc = XCreateGC(d, win, 0, nullptr);
        // Two noise pictures in turn: every pixel changes at every frame, so no encoder
        // squeezes the stream to nothing.
        std::mt19937 rng(7);
        std::vector<char*> buffers;
        std::vector<XImage*> images;
        for (int i = 0; i < 2; ++i) {
            // Four bytes a pixel, 3,686,400 for 1280x720; malloc because XDestroyImage releases
            // the block with free.
            char* data = static_cast<char*>(std::malloc(size_t(w) * size_t(h) * 4));
            auto* words = reinterpret_cast<uint32_t*>(data);
            for (size_t p = 0; p < size_t(w) * size_t(h); ++p)
                words[p] = rng();
            images.push_back(XCreateImage(d, DefaultVisual(d, screen), unsigned(DefaultDepth(d, screen)),
                                          ZPixmap, 0, data, unsigned(w), unsigned(h), 32, 0));
        }
        // The flag is read once a frame, so StopNoise can wait about 100 ms for the join.
        for (int frame = 0; FImpl->FNoiseOn; ++frame) {
            XPutImage(d, win, gc, images[size_t(frame % 2)], 0, 0, 0, 0, unsigned(w), unsigned(h));
            XSync(d, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (XImage* img : images)
            XDestroyImage(img); // frees the pixel data too
        XFreeGC(d, gc);
        XDestroyWindow(d, win);
        XCloseDisplay(d);
    });
}

void XDesk::StopNoise() {
    FImpl->FNoiseOn = false;
    if (FImpl->FNoise.joinable()) FImpl->FNoise.join();
}
