/*
 * Reads single cells of a course workbook as strings or whole numbers. Numbers that must be whole
 * pass through one truncation that stops at the limits of its type, and cell texts pass through
 * one trim. The functions share no state, so they can be called in any order.
 */
#include "CourseSheet.h"

#include "XlSheet.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace {

// Truncation toward zero held to the range of T; NaN gives 0.
template <typename T> T TruncateTo(double value) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(value)) return 0;
    const double whole = std::trunc(value);
    // Compared as doubles: the largest T itself is not exactly representable.
    if (whole >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    if (whole <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    return static_cast<T>(whole);
}

} // namespace

QString TrimBlanks(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first).unicode() <= 0x20)
        ++first;
    while (last > first && text.at(last - 1).unicode() <= 0x20)
        --last;
    return text.mid(first, last - first);
}

QString ReadNumOrText(const XlSheet& sheet, int row, int col) {
    // An identifier typed as the number 12 and one typed as the text " 12 " both give "12".
    if (sheet.cellType(row, col) == CELLTYPE_NUMBER)
        return QString::number(TruncateTo<qint64>(sheet.readNum(row, col)));
    return ReadText(sheet, row, col);
}

QString ReadText(const XlSheet& sheet, int row, int col) {
    return TrimBlanks(sheet.readStr(row, col));
}

QString ReadNumText(const XlSheet& sheet, int row, int col) {
    return QString::number(sheet.readNum(row, col), 'g', QLocale::FloatingPointShortest);
}

qint32 ReadWhole32(const XlSheet& sheet, int row, int col) {
    return TruncateTo<qint32>(sheet.readNum(row, col));
}

bool ParseGroup(const QString& text, qint32& group) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // On failure, as with "3000000000", group keeps its earlier value.
    if (ok) group = value;
    return ok;
}
