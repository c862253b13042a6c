// Shared model types and helpers: the common base of model objects, the model's
// date-time values, option flags and the UTF-8 texts of the wire records.
#pragma once

#include <QDateTime>
#include <QString>

#include <string>

// Base of every model object that can stand as an owner; holders test the kind at run time.
class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

// Days since 1899-12-30 in local time, the fraction being the time of day; 0 = not set.
using TDateTime = double;

TDateTime Now();
TDateTime ToDateTime(const QDateTime& local);
QDateTime FromDateTime(TDateTime value);

// A time counts as set when its whole-day part (truncated toward zero) is above 36500.
bool IsTimeSet(TDateTime value);

// Local time to Unix seconds (UTC), fractions dropped.
qint64 DateTimeToUnix(TDateTime value);

// Letters of the chosen options among the first 12 flags: "0101" gives "BD".
QString OptionFlagsToLetters(const QString& flags);

// UTF-8 for a wire record; the text ends at its first NUL character.
std::string ToUtf8(const QString& text);
QString FromUtf8(const std::string& text);
