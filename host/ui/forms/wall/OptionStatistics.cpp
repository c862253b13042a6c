/*
 * Keeps no state of its own: CountChoice adds into a tally its caller holds, and the other
 * functions turn plain numbers into a cell size or a label.
 */
#include "OptionStatistics.h"

#include "Typedef.h"

#include <algorithm>
#include <cmath>

void CountChoice(TOptionCounts& counts, const QString& choice, const QString& corrects) {
    if (choice == QLatin1String("0") || choice.size() >= 32) return;
    const qsizetype n = std::min<qsizetype>(choice.size(), qsizetype(counts.options.size()));
    for (qsizetype i = 0; i < n; ++i)
        if (choice.at(i) == u'1') ++counts.options[std::size_t(i)];
    const QString letters = OptionFlagsToLetters(choice);
    if (letters.isEmpty()) return;
    if (letters == OptionFlagsToLetters(corrects))
        ++counts.right;
    else
        ++counts.wrong;
}

QSize OptionCellSize(double widest, double tallest) {
    const double area = widest * tallest;
    if (area > 10000 || widest > 320 || tallest > 128) {
        // The largest ratio shrinks both sides alike: 400 x 100 gives f = max(0.78, 1.25, 2) = 2,
        // a cell of 200 x 50.
        const double f = std::max({tallest / 128, widest / 320, std::sqrt(area / 10000)});
        return {std::max(int(widest / f), 64), std::max(int(tallest / f), 44)};
    }
    return {std::max(int(widest), 64), std::max(int(tallest), 44)};
}

QString WrongSliceLabel(int wrong, int total) {
    // Whole-number division drops the fraction, so the two labels may add up to 99.
    return QStringLiteral("错误[%1%]").arg(wrong * 100 / total);
}

QString RightSliceLabel(int right, int total) {
    return QStringLiteral("正确[%1%]").arg(right * 100 / total);
}
