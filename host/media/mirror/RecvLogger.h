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
enum RecvLogLevel { RECV_LOG_ERR = 3, RECV_LOG_WARNING = 4, RECV_LOG_INFO = 6, RECV_LOG_DEBUG = 7 };

using RecvLogCallback = std::function<void(int level, const char* message)>;

struct RecvLogger {
    // FLevelLock guards FLevel; FCallbackLock guards FCallback and is held while
    // the callback runs, so one logger delivers one message at a time. Neither is held while
    // the other is taken, and a callback must not log to the same logger.
    std::mutex FLevelLock;
    int FLevel = RECV_LOG_WARNING;
    std::mutex FCallbackLock;
    RecvLogCallback FCallback;
};

std::unique_ptr<RecvLogger> RecvLoggerCreate();
void RecvLoggerSetLevel(RecvLogger* logger, int level);
void RecvLoggerSetCallback(RecvLogger* logger, RecvLogCallback callback);

// Formats at most 4095 characters. A null logger writes to the category with no level test.
void RecvLog(RecvLogger* logger, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
