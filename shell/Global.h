// Process-wide values of the shell: the message numbers it speaks with the host, the
// registered message of a second start, the date and time formats, and the live-class
// program's version and path.
#pragma once

#include "ipc/IpcTypes.h"

#include <QDate>
#include <QDateTime>
#include <QLoggingCategory>
#include <QString>
#include <QTime>

Q_DECLARE_LOGGING_CATEGORY(lcShell)

// Name of the single-instance guard and of the message a second start broadcasts.
inline constexpr char16_t GuardAndMessageName[] = u"WM_PALLWORK_OMX";

inline constexpr unsigned WM_TRAY_NOTIFY = omx::platform::WM_USER + 1;      // the tray icon's callback
inline constexpr unsigned WM_ANNOTATION_SAVED = omx::platform::WM_USER + 1; // to the host's answer view
inline constexpr unsigned WM_SHELL_COMMAND = omx::platform::WM_USER + 200;  // to the host's main window
inline constexpr unsigned WM_SHELL_NOTIFY = omx::platform::WM_USER + 300;   // to the shell's main window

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

// Fixes the formats at start: "-" and ":", dates 2022-03-08, times 09:05:07 (24 hours),
// whatever the user's regional settings say.
void SetFormatSettings();

QString DateToStr(const QDate& date);
QString TimeToStr(const QTime& time);
QString DateTimeToStr(const QDateTime& dateTime);
