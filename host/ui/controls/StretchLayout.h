// The arrangement of the tile walls: a scrolling grid of design-size tiles, or every tile
// stretched so that all of them fill the visible area. Pure arithmetic, so that the dialogs'
// bounds (20 rows on the sign-in board, 15 on the answer wall, the grouping and pick dialogs)
// can be checked case by case.
#pragma once

#include <QPointF>
#include <QSizeF>

#include <optional>
#include <vector>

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

// One tile's place in the scroll box's content and its scale.
struct TWallSpot {
    QPointF Pos;
    qreal ScaleX = 1;
    qreal ScaleY = 1;
};
struct TWallLayout {
    std::vector<TWallSpot> Spots; // by position in the wall's order
    QSizeF Content;               // the content's size (tile view: it scrolls); empty: left as it is
};

// How a wall stretches its tiles.
struct TWallStretch {
    int MaxRows = 15; // rows tried before the tiles spill below the area
    // The tiles' area is this much smaller than the visible area, both ways.
    qreal Inset = 0;
    // The content grows to hold the rows that spill, so the wheel reaches them; otherwise it is
    // the visible area and they stay below it.
    bool ScrollSpill = false;
};

// count tiles of design size tile in the visible area: a grid of touching tiles as wide as the
// area holds (tile view), or every tile stretched so that all fill the area (its proportions are
// not kept). Nothing placed without tiles; nothing but the content's size without a grid.
TWallLayout TileWallLayout(QSizeF area, QSizeF tile, int count, bool tileView, const TWallStretch& stretch);
