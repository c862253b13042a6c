/*
 * Defines the logging category that the broadcast's warnings are written to.
 */
#include "BroadcastLog.h"

Q_LOGGING_CATEGORY(lcBroadcast, "omx.media.broadcast")
