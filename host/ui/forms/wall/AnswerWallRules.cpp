/*
 * Pure functions over copied values: sort keys and tile comparison, the layout call and the
 * counter text. None keeps state or needs a lock, so the caller may use them in any order.
 */
#include "AnswerWallRules.h"

#include <cmath>

namespace {

// The answer wall's stretch view tries up to this many rows before the tiles spill below.
constexpr int StretchRows = 15;

} // namespace

// The width is a minimum: 7 in width 3 gets two blanks, 1234 stays whole.
QString Padded(int value, int width) {
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char(' '));
}

QString WallSortText(const TWallTileKey& key) {
    if (key.GroupTile) return Padded(key.GroupNum, 2);
    if (!key.Number.isEmpty()) return key.Number;
    return QString::number(key.Id);
}

int CompareWallTiles(const TWallTileKey& a, const TWallTileKey& b, int order, bool running, bool individual,
                     const QCollator& collator) {
    // When neither tile has an answer, the time orders fall through to the text comparison below.
    if (order >= woAnswerTime && (a.Answered || b.Answered)) {
        if (a.Answered != b.Answered) return a.Answered ? -1 : 1;
        // Scores count only once the act has stopped; until then this order sorts by time.
        // Afterwards 5 points at a later time precede 3 points earlier.
        if (order == woCorrectFirst && !running && a.Score != b.Score) return a.Score > b.Score ? -1 : 1;
        if (a.AnswerTime != b.AnswerTime) return a.AnswerTime < b.AnswerTime ? -1 : 1;
        return 0;
    }
    if (order == woSignIn && individual && !a.GroupTile && !b.GroupTile && a.Online != b.Online)
        return a.Online ? -1 : 1;
    const QString ka = WallSortText(a);
    const QString kb = WallSortText(b);
    if (ka.isEmpty() != kb.isEmpty()) return ka.isEmpty() ? -1 : 1;
    return collator.compare(ka, kb);
}

TWallLayout AnswerWallLayout(QSizeF area, QSizeF tile, int count, bool tileView) {
    return TileWallLayout(area, tile, count, tileView, {StretchRows});
}

std::optional<QString> WallCounterText(const TWallCount& c) {
    if (c.GroupTiles) {
        // For group tiles the other kinds show 0 submitted.
        const int submitted = c.Kind == TWallCount::Choice || c.Kind == TWallCount::Open ? c.Submitted : 0;
        return QStringLiteral("提交: %1  总计: %2").arg(submitted).arg(c.Groups);
    }
    switch (c.Kind) {
    case TWallCount::Choice:
    case TWallCount::Open:
        return QStringLiteral("提交: %1  签到: %2  总计: %3")
            .arg(Padded(c.Submitted, 3), Padded(c.SignedIn, 3), Padded(c.Roster, 3));
    case TWallCount::Paper:
        // Incomplete papers are included in the first figure: 20 complete and 3 incomplete read
        // 23, with 3 in the brackets.
        if (c.Incomplete == 0)
            return QStringLiteral("提交: %1  签到: %2  总计: %3")
                .arg(QString::number(c.Submitted), Padded(c.SignedIn, 3), Padded(c.Roster, 3));
        return QStringLiteral("提交: %1(%2未完成)  签到: %3  总计: %4")
            .arg(QString::number(c.Submitted + c.Incomplete), QString::number(c.Incomplete),
                 Padded(c.SignedIn, 3), Padded(c.Roster, 3));
    default:
        return std::nullopt;
    }
}
