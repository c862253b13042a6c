// The servers' log categories: refused peers, frames that could not be sent, pushes given up.
// lcDevices is defined in TDmServer.cpp, lcScreens in TDmTeamServer.cpp.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDevices)
Q_DECLARE_LOGGING_CATEGORY(lcScreens)
