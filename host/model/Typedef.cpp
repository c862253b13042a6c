/*
 * Converts between QDateTime and day-count doubles, and prepares option letters and UTF-8 texts.
 * FromDateTime is the checked way back, and DateTimeToUnix builds on it, turning its invalid
 * result into 0.
 */
#include "Typedef.h"

#include <cmath>

namespace {

constexpr qint64 MsecsPerDay = 86400000;

qint64 BaseJulianDay() {
    return QDate(1899, 12, 30).toJulianDay();
}

} // namespace

TDateTime Now() {
    return ToDateTime(QDateTime::currentDateTime());
}

TDateTime ToDateTime(const QDateTime& local) {
    const QDateTime t = local.toLocalTime();
    // 1900-01-01 18:00 is two days after the base and three quarters of a day, so 2.75.
    return static_cast<double>(t.date().toJulianDay() - BaseJulianDay()) +
           static_cast<double>(t.time().msecsSinceStartOfDay()) / MsecsPerDay;
}

QDateTime FromDateTime(TDateTime value) {
    // Keeps NaN, infinities and huge values away from the integer conversions below.
    if (!std::isfinite(value) || std::fabs(value) > 3.0e6) return {};
    const double day = std::trunc(value);
    qint64 msecs = std::llround(std::fabs(value - day) * MsecsPerDay);
    qint64 days = static_cast<qint64>(day);
    // Rounding can fill the day: a fraction of 0.999999999 gives 86400000 ms, which QTime cannot
    // hold, so it becomes midnight of the next day.
    if (msecs >= MsecsPerDay) {
        msecs -= MsecsPerDay;
        ++days;
    }
    const QDate date = QDate::fromJulianDay(BaseJulianDay() + days);
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs)));
}

bool IsTimeSet(TDateTime value) {
    // 36500.9 still truncates to 36500 and is not set; NaN compares false.
    return value >= 36501.0;
}

qint64 DateTimeToUnix(TDateTime value) {
    const QDateTime t = FromDateTime(value);
    if (!t.isValid()) return 0;
    return t.toMSecsSinceEpoch() / 1000;
}

QString OptionFlagsToLetters(const QString& flags) {
    QString letters;
    for (qsizetype p = 0; p < flags.size() && p <= 11; ++p)
        if (flags.at(p) == u'1') letters += QChar(u'A' + static_cast<char16_t>(p));
    return letters;
}

std::string ToUtf8(const QString& text) {
    const qsizetype nul = text.indexOf(QChar(0));
    return (nul < 0 ? text : text.left(nul)).toUtf8().toStdString();
}

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
