// A desktop to capture under Xvfb: coloured rectangles at known places, and a moving picture
// that changes every pixel ten times a second. The X code stays in XDesk.cpp.
#pragma once

#include <cstdint>
#include <memory>

class XDesk {
public:
    XDesk();
    ~XDesk();
    bool Ok() const;
    // A window of one colour (0xRRGGBB) at (x, y), shown and synced.
    void Fill(int x, int y, int width, int height, uint32_t rgb);
    // A full-screen window of noise, repainted with fresh noise every 100 ms until stopped.
    void StartNoise();
    void StopNoise();

private:
    struct Impl;
    std::unique_ptr<Impl> FImpl;
};
