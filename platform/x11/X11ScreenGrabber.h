// Copies of the X screen for capture threads: one X connection per grabber, the monitors as
// RandR reports them, and rectangles of the root window copied through shared memory (plain
// XGetImage where the server offers no MIT-SHM) into a buffer of the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct X11Monitor {
    std::string Name; // the RandR output name ("HDMI-1"); "default" for a screen without RandR
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
};

// A grabbed picture where it lies: rows of Stride bytes, top to bottom, pixels as bytes B, G, R
// and a fourth byte that carries nothing. Valid until the grabber's next grab or its end.
struct X11GrabView {
    const uint8_t* Data = nullptr;
    int Width = 0;
    int Height = 0;
    int Stride = 0;
};

// Used by one thread at a time; the owner serialises.
class X11ScreenGrabber {
public:
    // Null when no X display can be opened (DISPLAY unset or the server gone).
    static std::unique_ptr<X11ScreenGrabber> Open();
    ~X11ScreenGrabber();

    // The active outputs (those driven by a CRTC), in RandR's order.
    std::vector<X11Monitor> Monitors() const;

    // Copies the root window's area at (x, y) of width × height into `buffer` as rows of
    // width × 4 bytes, top to bottom, pixels as bytes B, G, R, A (A = 255). False, with
    // nothing written, when width × height × 4 exceeds `capacity` or the server refused.
    bool Grab(int x, int y, int width, int height, uint8_t* buffer, size_t capacity);

    // The same area, left where the server put it (the shared-memory image) when its pixels
    // are B, G, R, x words, so that a consumer converting it anyway reads it there; any other
    // layout is converted once into a buffer the grabber keeps. False when the area leaves
    // the screen or the server refused.
    bool GrabInPlace(int x, int y, int width, int height, X11GrabView* view);

    // The display name this grabber connected to (":1"), as FFmpeg's x11grab takes it.
    const std::string& DisplayName() const;

private:
    struct Impl;
    explicit X11ScreenGrabber(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> FImpl;
};
