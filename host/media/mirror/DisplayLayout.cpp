/*
 * Stateless arithmetic: one function picks a grid and its tile size for the screen, the other
 * scales a picture up or down to fit such a cell.
 */
#include "DisplayLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

TMirrorLayout ComputeLayout(int count, int maxPicW, int maxPicH, int screenW, int screenH) {
    TMirrorLayout l;
    if (count < 1 || screenW <= 0 || screenH <= 0) return l;
    int cellW = screenW, cellH = screenH;
    if (count == 2) {
        cellW = screenW / 2;
    } else if (count >= 3) {
        cellW = maxPicW;
        cellH = maxPicH;
    }
    if (cellW <= 0 || cellH <= 0) {
        cellW = screenW;
        cellH = screenH;
    }
    const double rW = double(screenW) / cellW;
    const double rH = double(screenH) / cellH;
    int rows = 1, columns = 1;
    for (rows = 1; rows <= 20; ++rows) {
        // Columns that keep the cell's shape: three 1080x1920 pictures on 1920x1080 give
        // ceil(3.16) = 4 in one row, trimmed to 3 below.
        columns = std::max(1, int(std::ceil(rows * rW / rH)));
        if (rows * columns >= count) break;
    }
    // A loop that ends without the break leaves rows at 21.
    rows = std::min(rows, 20);
    while (rows > 1 && (rows - 1) * columns >= count)
        --rows;
    while (columns > 1 && rows * (columns - 1) >= count)
        --columns;
    l.rows = rows;
    l.columns = columns;
    // Rounds down, so the canvas can be narrower than the screen: 1366 over 4 columns gives 341
    // and 1364.
    l.tileW = screenW / columns;
    l.tileH = screenH / rows;
    l.canvasW = l.tileW * columns;
    l.canvasH = l.tileH * rows;
    return l;
}

void FitPicture(int picW, int picH, int cellW, int cellH, int* targetW, int* targetH) {
    int w = cellW, h = cellH;
    if (picW > 0 && picH > 0 && cellW > 0 && cellH > 0) {
        if (double(picW) / picH > double(cellW) / cellH) {
            w = cellW;
            // Multiplied in 64 bits, so the product cannot overflow int.
            h = int(int64_t(picH) * w / picW);
        } else {
            h = cellH;
            w = int(int64_t(picW) * h / picH);
        }
    }
    *targetW = w & ~1;
    *targetH = h & ~1;
}
