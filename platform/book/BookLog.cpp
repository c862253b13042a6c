/*
 * Defines the log category that the book code reports through.
 */
#include "BookLog.h"

Q_LOGGING_CATEGORY(lcBook, "omx.platform.book")
