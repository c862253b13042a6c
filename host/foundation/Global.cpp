#include "Global.h"

#include <QDateTime>

namespace {

template <std::size_t N> QString Lookup(const std::array<const char16_t*, N>& table, long long index) {
    if (index < 0 || index >= static_cast<long long>(N)) return {};
    return QString::fromUtf16(table[static_cast<std::size_t>(index)]);
}

} // namespace

QString ContentKindName(int contentType) {
    return Lookup(ContentKindNames, static_cast<long long>(contentType) - 24000);
}

QString ReplyKindName(int replyType) {
    return Lookup(ReplyKindNames, static_cast<long long>(replyType) - 1);
}

QString SignStateName(int state) {
    return Lookup(SignStateNames, state);
}

QString DateToStr(const QDate& date) {
    return date.toString(QString::fromUtf16(ShortDateFormat));
}

QString TimeToStr(const QTime& time) {
    return time.toString(QString::fromUtf16(LongTimeFormat));
}

QString DateTimeToStr(const QDateTime& dateTime) {
    return DateToStr(dateTime.date()) + u' ' + TimeToStr(dateTime.time());
}

QDateTime StrToDateTime(const QString& text) {
    const QString dateFormat = QString::fromUtf16(ShortDateFormat);
    QDateTime value = QDateTime::fromString(text, dateFormat + u' ' + QString::fromUtf16(LongTimeFormat));
    if (value.isValid()) return value;
    const QDate date = QDate::fromString(text, dateFormat);
    return date.isValid() ? QDateTime(date, QTime(0, 0)) : QDateTime();
}
