/*
 * Installs a callback that formats FFmpeg's messages into a fixed buffer, trims trailing newlines
 * and passes them on one severity lower: errors as warnings, warnings as info.
 */
#include "AvLog.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstdio>

// Info is off by default at this threshold, so FFmpeg's warnings appear only once logging rules
// enable it.
Q_LOGGING_CATEGORY(lcMedia, "omx.media", QtWarningMsg)

namespace {

void LogFromAv(void* avcl, int level, const char* fmt, va_list args) {
    // FFmpeg's level numbers grow as severity falls.
    if (level > AV_LOG_WARNING) return;
    char line[1024];
    int prefix = 1;
    // av_log_format_line2 keeps the "[rtsp @ 0x...]" prefix that says which object spoke.
    va_list copy;
    va_copy(copy, args);
    av_log_format_line2(avcl, level, fmt, copy, line, sizeof line, &prefix);
    va_end(copy);
    QByteArray text(line);
    while (text.endsWith('\n'))
        text.chop(1);
    if (text.isEmpty()) return;
    if (level <= AV_LOG_ERROR)
        qCWarning(lcMedia).noquote() << "ffmpeg:" << text;
    else
        qCInfo(lcMedia).noquote() << "ffmpeg:" << text;
}

} // namespace

void AvRouteLog() {
    av_log_set_callback(LogFromAv);
}
