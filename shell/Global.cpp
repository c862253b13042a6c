#include "Global.h"

#include <QLocale>

Q_LOGGING_CATEGORY(lcShell, "omx.shell", QtWarningMsg)

unsigned RegisteredMessageId = 0;
QString LiveClassVersion;
QString LiveClassPath;

TFormatSettings FormatSettings = {u'/',
                                  u':',
                                  QStringLiteral("yyyy/M/d"),
                                  QStringLiteral("yyyy/M/d"),
                                  QStringLiteral("H:mm:ss"),
                                  QStringLiteral("H:mm:ss")};

void SetFormatSettings() {
    FormatSettings.DateSeparator = u'-';
    FormatSettings.TimeSeparator = u':';
    FormatSettings.ShortDateFormat = QStringLiteral("yyyy-MM-dd");
    FormatSettings.ShortTimeFormat = QStringLiteral("HH:mm:ss");
    FormatSettings.LongDateFormat = QStringLiteral("yyyy-MM-dd");
    FormatSettings.LongTimeFormat = QStringLiteral("HH:mm:ss");
}

// The C locale keeps digits and names independent of the user's regional settings.
QString DateToStr(const QDate& date) {
    return QLocale::c().toString(date, FormatSettings.ShortDateFormat);
}

QString TimeToStr(const QTime& time) {
    return QLocale::c().toString(time, FormatSettings.LongTimeFormat);
}

QString DateTimeToStr(const QDateTime& dateTime) {
    return DateToStr(dateTime.date()) + u' ' + TimeToStr(dateTime.time());
}
