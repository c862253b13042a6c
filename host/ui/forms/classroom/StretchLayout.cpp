/*
 * Computes the tile grids from sizes and counts alone, with no widgets or state.
 */
#include "StretchLayout.h"

#include <cmath>

std::optional<TStretchGrid> StretchGrid(QSizeF area, QSizeF tile, int count, int maxRows) {
    if (count <= 0 || tile.width() <= 0 || tile.height() <= 0 || area.width() <= 0 || area.height() <= 0 ||
        maxRows < 1)
        return std::nullopt;
    const double a = area.width() / tile.width();
    const double b = area.height() / tile.height();
    // Columns grow with rows so that cells keep roughly the tile's shape. Area 1000x500 with tiles
    // 100x100 gives a 10, b 5: 2, 4, then 6 columns. For 12 tiles the search stops at 3 rows.
    auto columnsFor = [&](int rows) { return std::max(1, int(std::trunc(a * rows / b))); };
    int rows = 1;
    int columns = columnsFor(rows);
    while (qint64(rows) * columns < count) {
        if (rows == maxRows) {
            ++rows; // the columns stay those of maxRows
            break;
        }
        ++rows;
        columns = columnsFor(rows);
    }
    // Drops a spare column, then a spare row: 6x3 for 12 tiles becomes 5x3, as 15 still suffice
    // but 5x2 would not.
    if (qint64(columns - 1) * rows >= count) --columns;
    if (qint64(columns) * (rows - 1) >= count) --rows;
    return TStretchGrid{columns, rows, QSizeF(area.width() / columns, area.height() / rows)};
}

int TileColumns(qreal areaWidth, qreal tileWidth) {
    if (tileWidth <= 0) return 1;
    return std::max(1, int(std::trunc(areaWidth / tileWidth)));
}
