/*
 * Writes dates and times with the fixed patterns and reads them back, trying the full pattern
 * before the date alone.
 */
#include "DateText.h"

#include <QDateTime>
#include <QLocale>

// The C locale keeps digits and names independent of the user's regional settings.

QString DateToStr(const QDate& date) {
    return QLocale::c().toString(date, QString::fromUtf16(ShortDateFormat));
}

QString TimeToStr(const QTime& time) {
    return QLocale::c().toString(time, QString::fromUtf16(LongTimeFormat));
}

QString DateTimeToStr(const QDateTime& dateTime) {
    return DateToStr(dateTime.date()) + u' ' + TimeToStr(dateTime.time());
}

QDateTime StrToDateTime(const QString& text) {
    const QString dateFormat = QString::fromUtf16(ShortDateFormat);
    QDateTime value = QDateTime::fromString(text, dateFormat + u' ' + QString::fromUtf16(LongTimeFormat));
    if (value.isValid()) return value;
    // "2022-03-08" fails the first pattern and becomes 2022-03-08 00:00:00; "2022-02-30" fails
    // both and gives an invalid value.
    const QDate date = QDate::fromString(text, dateFormat);
    return date.isValid() ? QDateTime(date, QTime(0, 0)) : QDateTime();
}
