/*
 * Defines the networking log category, which by default lets warnings and above through.
 */
#include "NetLog.h"

Q_LOGGING_CATEGORY(lcNet, "omx.platform.net", QtWarningMsg)
