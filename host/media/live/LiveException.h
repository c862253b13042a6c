// The error a live worker's constructor raises when a source or an output cannot be opened:
// the code tells the pusher whether another cycle may help (1, an output) or not (2, a source).
#pragma once

#include "AvError.h"

class LiveException : public TMediaException {
public:
    LiveException(int code, const QString& message) : TMediaException(message), FCode(code) {}

    int FCode;
};
