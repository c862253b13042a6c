/*
 * Defines the shell's shared values; the formats hold defaults until SetFormatSettings overwrites
 * them.
 */
#include "Global.h"

// Info messages stay silent unless a logging rule enables this category.
Q_LOGGING_CATEGORY(lcShell, "omx.shell", QtWarningMsg)

unsigned RegisteredMessageId = 0;
QString LiveClassVersion;
QString LiveClassPath;

// Listed in the struct's member order: both date formats, then both time formats. With these, 8
// March 2022 reads 2022/3/8.
TFormatSettings FormatSettings = {u'/',
                                  u':',
                                  QStringLiteral("yyyy/M/d"),
                                  QStringLiteral("yyyy/M/d"),
                                  QStringLiteral("H:mm:ss"),
                                  QStringLiteral("H:mm:ss")};

void SetFormatSettings() {
    FormatSettings.DateSeparator = DateSeparator;
    FormatSettings.TimeSeparator = TimeSeparator;
    FormatSettings.ShortDateFormat = QString::fromUtf16(ShortDateFormat);
    FormatSettings.ShortTimeFormat = QString::fromUtf16(ShortTimeFormat);
    FormatSettings.LongDateFormat = QString::fromUtf16(LongDateFormat);
    FormatSettings.LongTimeFormat = QString::fromUtf16(LongTimeFormat);
}
