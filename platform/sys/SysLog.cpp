/*
 * Defines the category; by default its debug and info messages stay off.
 */
#include "SysLog.h"

Q_LOGGING_CATEGORY(lcSys, "omx.sys", QtWarningMsg)
