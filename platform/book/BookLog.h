// Log category of the spreadsheet books: failed loads and saves must be seen.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcBook)
