// The screen as a decoded input: FFmpeg's x11grab opened on a display and its video decoder,
// shared by the screen push and the broadcast, which differ only in what they grab.
#pragma once

#include "AvHandles.h"
#include "AvScreenEncoder.h"

#include <string>

struct AvGrabInput {
    AvInputContextPtr input;
    AvCodecContextPtr decoder;
    int videoIndex = -1;
};

// Opens x11grab on source ("<display>[+x,y]") with options; raises TMediaException with the
// fixed texts when the input, its stream information, its video stream or its decoder fails.
AvGrabInput OpenX11Grab(const std::string& source, AvDictionary& options);

// The screen-encode loop's source on x11grab: each grab reads one packet and decodes it.
class AvX11GrabSource final : public AvScreenSource {
public:
    explicit AvX11GrabSource(AvGrabInput input);

    AvGrabbed Grab(const std::function<void(const AvPicture&)>& use) override;

private:
    AvGrabInput FInput;
    AvPacketPtr FRead;
    AvFramePtr FDecoded;
};
