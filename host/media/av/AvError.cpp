/*
 * Has FFmpeg describe a status code in a zeroed stack buffer.
 */
#include "AvError.h"

extern "C" {
#include <libavutil/error.h>
}

QString AvErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromLocal8Bit(text);
}
