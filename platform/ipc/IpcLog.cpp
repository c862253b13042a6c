/*
 * Defines the log category for messaging; its default threshold drops debug and info output.
 */
#include "IpcLog.h"

Q_LOGGING_CATEGORY(lcIpc, "omx.platform.ipc", QtWarningMsg)
