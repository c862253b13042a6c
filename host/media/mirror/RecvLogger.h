// The leveled logger each receiver service owns. Messages above the logger's level are dropped;
// the rest go to the service's callback when one is set, else to the "omx.host.mirror" logging
// category (debug off unless QT_LOGGING_RULES turns it on).
#pragma once

#include <QLoggingCategory>

#include <functional>
#include <memory>
#include <mutex>

Q_DECLARE_LOGGING_CATEGORY(lcMirror)

// Levels as the receiver's modules use them: smaller is more severe.
enum class RecvLogLevel { Error = 3, Warning = 4, Info = 6, Debug = 7 };

using RecvLogCallback = std::function<void(RecvLogLevel level, const char* message)>;

struct RecvLogger {
    // FLevelLock guards FLevel; FCallbackLock guards FCallback and is held while
    // the callback runs, so one logger delivers one message at a time. Neither is held while
    // the other is taken, and a callback must not log to the same logger.
    std::mutex FLevelLock;
    RecvLogLevel FLevel = RecvLogLevel::Warning;
    std::mutex FCallbackLock;
    RecvLogCallback FCallback;
};

std::unique_ptr<RecvLogger> RecvLoggerCreate();
void RecvLoggerSetLevel(RecvLogger* logger, RecvLogLevel level);
void RecvLoggerSetCallback(RecvLogger* logger, RecvLogCallback callback);

// Formats at most 4095 characters. A null logger writes to the category with no level test.
void RecvLog(RecvLogger* logger, RecvLogLevel level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
