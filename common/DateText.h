// The one date and time format of both programs, for every date or time they write as text
// or read back: 2022-03-08 14:05:09, hours 00..23, whatever the user's regional settings say.
#pragma once

#include <QString>

class QDate;
class QTime;
class QDateTime;

inline constexpr char16_t DateSeparator = u'-';
inline constexpr char16_t TimeSeparator = u':';
inline constexpr const char16_t* ShortDateFormat = u"yyyy-MM-dd";
inline constexpr const char16_t* ShortTimeFormat = u"HH:mm:ss";
inline constexpr const char16_t* LongDateFormat = u"yyyy-MM-dd";
inline constexpr const char16_t* LongTimeFormat = u"HH:mm:ss";

QString DateToStr(const QDate& date);
QString TimeToStr(const QTime& time);
QString DateTimeToStr(const QDateTime& dateTime);
// Reads "yyyy-MM-dd HH:mm:ss" or "yyyy-MM-dd" (midnight); anything else gives an invalid value.
QDateTime StrToDateTime(const QString& text);
