// The media libraries' log category, and FFmpeg's own messages routed into it.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcMedia)

// FFmpeg's warnings and errors go to lcMedia instead of stderr; called once by AvRegisterAll.
void AvRouteLog();
