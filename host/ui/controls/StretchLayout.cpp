/*
 * Computes tile positions and scales without touching a widget. TileWallLayout takes one of two
 * paths: the scrolling grid, with its columns from TileColumns, or the stretched one, with its
 * cell size from StretchGrid. Both number the tiles row by row.
 */
#include "StretchLayout.h"

#include <cmath>

std::optional<TStretchGrid> StretchGrid(QSizeF area, QSizeF tile, int count, int maxRows) {
    if (count <= 0 || tile.width() <= 0 || tile.height() <= 0 || area.width() <= 0 || area.height() <= 0 ||
        maxRows < 1)
        return std::nullopt;
    const double a = area.width() / tile.width();
    const double b = area.height() / tile.height();
    // This many columns keep a cell near the tile's proportions. An area of 800 x 600 and a tile
    // of 200 x 100 give a = 4 and b = 6, so 5 rows get trunc(20 / 6) = 3 columns.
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
    // The search can end with a column or row to spare. For 10 tiles in 3 columns and 5 rows, 2
    // columns still hold 10, so one goes; 4 rows would then hold only 8, so the rows stay.
    if (qint64(columns - 1) * rows >= count) --columns;
    if (qint64(columns) * (rows - 1) >= count) --rows;
    return TStretchGrid{columns, rows, QSizeF(area.width() / columns, area.height() / rows)};
}

int TileColumns(qreal areaWidth, qreal tileWidth) {
    if (tileWidth <= 0) return 1;
    return std::max(1, int(std::trunc(areaWidth / tileWidth)));
}

TWallLayout TileWallLayout(QSizeF area, QSizeF tile, int count, bool tileView, const TWallStretch& stretch) {
    TWallLayout layout;
    if (count <= 0 || tile.width() <= 0 || tile.height() <= 0) return layout;
    layout.Spots.resize(std::size_t(count));
    if (tileView) {
        const int columns = TileColumns(area.width(), tile.width());
        for (int k = 0; k < count; ++k)
            layout.Spots[std::size_t(k)].Pos =
                QPointF(tile.width() * (k % columns), tile.height() * (k / columns));
        // Rounds up: 7 tiles in 3 columns take 3 rows.
        const int rows = (count + columns - 1) / columns;
        layout.Content = QSizeF(std::max(area.width(), columns * tile.width()), rows * tile.height());
        return layout;
    }
    layout.Content = area;
    const QSizeF inner(area.width() - stretch.Inset, area.height() - stretch.Inset);
    const std::optional<TStretchGrid> grid = StretchGrid(inner, tile, count, stretch.MaxRows);
    if (!grid) {
        // The spots were sized before the grid was known; left in, they would all sit at the
        // origin unscaled.
        layout.Spots.clear();
        return layout;
    }
    for (int k = 0; k < count; ++k) {
        TWallSpot& spot = layout.Spots[std::size_t(k)];
        spot.Pos = grid->CellPos(k);
        spot.ScaleX = grid->Cell.width() / tile.width();
        spot.ScaleY = grid->Cell.height() / tile.height();
    }
    if (stretch.ScrollSpill) {
        // Counted from the tiles, since a spilling wall can need more rows than grid->Rows.
        const int rows = (count + grid->Columns - 1) / grid->Columns;
        layout.Content.setHeight(std::max(area.height(), std::ceil(grid->Cell.height() * rows)));
    }
    return layout;
}
