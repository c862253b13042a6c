// Process-wide values of the shell: its own message numbers, the registered message of a
// second start, the date and time formats, and the live-class program's version and path.
// What the shell shares with the host lives in SharedNames.h.
#pragma once

#include "DateText.h"
#include "SharedNames.h"

#include <QDate>
#include <QDateTime>
#include <QLoggingCategory>
#include <QString>
#include <QTime>

Q_DECLARE_LOGGING_CATEGORY(lcShell)

inline constexpr unsigned WM_TRAY_NOTIFY = omx::platform::WM_USER + 1; // the tray icon's callback

// The id of "WM_PALLWORK_OMX", registered first thing at start.
extern unsigned RegisteredMessageId;

// The live-class program: empty until the button bar reads them once.
extern QString LiveClassVersion;
extern QString LiveClassPath;

// Formats for every date or time the shell turns into text without an explicit format.
struct TFormatSettings {
    QChar DateSeparator;
    QChar TimeSeparator;
    QString ShortDateFormat;
    QString LongDateFormat;
    QString ShortTimeFormat;
    QString LongTimeFormat;
};
extern TFormatSettings FormatSettings;

// Fixes the formats at start to the programs' one format (DateText.h): "-" and ":", dates
// 2022-03-08, times 09:05:07 (24 hours), whatever the user's regional settings say.
void SetFormatSettings();
