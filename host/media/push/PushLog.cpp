/*
 * Defines the logging category that the push code writes to.
 */
#include "PushLog.h"

Q_LOGGING_CATEGORY(lcPush, "omx.media.push")
