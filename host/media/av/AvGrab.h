// The screen as a decoded input: FFmpeg's x11grab opened on a display and its video decoder,
// shared by the screen push and the broadcast, which differ only in what they grab.
#pragma once

#include "AvHandles.h"

#include <string>

struct AvGrabInput {
    AvInputContextPtr input;
    AvCodecContextPtr decoder;
    int videoIndex = -1;
};

// Opens x11grab on source ("<display>[+x,y]") with options; raises TMediaException with the
// fixed texts when the input, its stream information, its video stream or its decoder fails.
AvGrabInput OpenX11Grab(const std::string& source, AvDictionary& options);
