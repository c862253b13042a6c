// Log category of the host's model: failed copies and workbook writes must be seen.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcModel)
