// A grabbed picture converted to planar YUV 4:2:0 at a frame's size. The conversion follows the
// picture's size and layout as they change (a monitor resized, another grab path), and its
// context is owned here, freed with the scaler.
#pragma once

#include "AvHandles.h"

// A picture as a grab or a decoder left it: the planes are read, never kept.
struct AvPicture {
    const uint8_t* const* Planes = nullptr;
    const int* Strides = nullptr;
    int Width = 0;
    int Height = 0;
    AVPixelFormat Format = AV_PIX_FMT_NONE;
};

class AvScaler {
public:
    // Writes `picture`, scaled bilinearly, into `out`'s planes: a YUV 4:2:0 frame whose width
    // and height are the target size, its buffers already writable. False, `out` untouched,
    // when no conversion can be made for the picture.
    bool Scale(const AvPicture& picture, AVFrame* out);

private:
    SwsContextPtr FContext;
};
