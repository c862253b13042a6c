// The device server's log category: refused peers, frames that could not be sent, pushes
// given up. Defined in TDmServerDispatch.cpp.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDevices)
