/*
 * Defines the logging category that the live units write to.
 */
#include "LiveLog.h"

Q_LOGGING_CATEGORY(lcLive, "omx.media.live")
