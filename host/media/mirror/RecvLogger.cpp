/*
 * Filters, formats and delivers one log message at a time, to a callback or to the Qt category.
 * The level lock is released before formatting, so only delivery is serialized between threads.
 */
#include "RecvLogger.h"

#include <cstdarg>
#include <cstdio>

Q_LOGGING_CATEGORY(lcMirror, "omx.host.mirror", QtInfoMsg)

namespace {

void ToCategory(RecvLogLevel level, const char* message) {
    // Ranges rather than equality, so a value between the enumerators still has a place: 5 goes
    // out as info, 2 as critical.
    if (level <= RecvLogLevel::Error)
        qCCritical(lcMirror, "%s", message);
    else if (level == RecvLogLevel::Warning)
        qCWarning(lcMirror, "%s", message);
    else if (level < RecvLogLevel::Debug)
        qCInfo(lcMirror, "%s", message);
    else
        qCDebug(lcMirror, "%s", message);
}

} // namespace

std::unique_ptr<RecvLogger> RecvLoggerCreate() {
    return std::make_unique<RecvLogger>();
}

void RecvLoggerSetLevel(RecvLogger* logger, RecvLogLevel level) {
    if (!logger) return;
    std::lock_guard lock(logger->FLevelLock);
    logger->FLevel = level;
}

void RecvLoggerSetCallback(RecvLogger* logger, RecvLogCallback callback) {
    if (!logger) return;
    // Waits for a delivery in progress, so the old callback is no longer running once this
    // returns. Calling it from inside the callback would deadlock.
    std::lock_guard lock(logger->FCallbackLock);
    logger->FCallback = std::move(callback);
}

void RecvLog(RecvLogger* logger, RecvLogLevel level, const char* format, ...) {
    if (logger) {
        std::lock_guard lock(logger->FLevelLock);
        if (level > logger->FLevel) return;
    }
    char message[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (!logger) {
        ToCategory(level, message);
        return;
    }
    std::lock_guard lock(logger->FCallbackLock);
    if (logger->FCallback)
        logger->FCallback(level, message);
    else
        ToCategory(level, message);
}
