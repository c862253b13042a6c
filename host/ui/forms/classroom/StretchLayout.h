// The arrangement of the tile dialogs: a scrolling grid of design-size tiles, or every tile
// stretched so that all of them fill the visible area. Pure arithmetic, so that the dialogs'
// bounds (20 rows on the sign-in board, 15 on the grouping and pick dialogs) can be checked
// case by case.
#pragma once

#include <QPointF>
#include <QSizeF>

#include <optional>

struct TStretchGrid {
    int Columns = 0;
    int Rows = 0;
    QSizeF Cell; // every tile is scaled to fill one cell

    // The top-left corner of the i-th tile (row by row).
    QPointF CellPos(int i) const { return {Cell.width() * (i % Columns), Cell.height() * (i / Columns)}; }
};

// The stretched grid for count tiles of design size tile in area. Rows are tried from 1 up to
// maxRows; columns follow the area's shape. When even maxRows rows do not hold all tiles, the
// grid gets one row more with the columns of maxRows, and the tiles beyond lie below the area.
// Nothing without tiles or with an empty area or tile.
std::optional<TStretchGrid> StretchGrid(QSizeF area, QSizeF tile, int count, int maxRows);

// Columns of the scrolling grid: as many whole tiles as the width holds, at least one.
int TileColumns(qreal areaWidth, qreal tileWidth);
