// Painting the board: the current page in full, in physical pixels, on every paint. The
// board form's paint handler calls PaintBoard and shows the image; nothing here needs a
// window.
#pragma once

#include "TPage.h"

#include <QImage>
#include <QRectF>

#include <cstdint>
#include <optional>

// What a paint reads from the form and its current page.
struct TBoardView {
    const TPage* Page = nullptr;     // the current page; null when the board has none
    const QImage* Picture = nullptr; // the current page's picture as loaded, or null
    double Zoom = 1.0;               // screen pixels per page unit
    std::int32_t PanX = 0;           // page point at the board's top-left corner
    std::int32_t PanY = 0;
    std::int32_t GridType = 0;           // 0 none, 1 tian, 2 xian
    std::int32_t GridSize = 0;           // 0 small, 1 medium, 2 large
    std::optional<QRectF> EraserOutline; // screen rectangle of the block eraser
    std::int32_t DisplayScale = 100;     // the primary monitor's scale percent
    std::int32_t BoardKind = 0;          // background kind shown when there is no page
};

// The board's background without strokes, aligned with the board: what eraser strokes paint
// back when the page has no picture. Kept between paints and made again when the board's
// size changes.
class TBackgroundCache {
public:
    const QImage& Image() const { return FImage; }

private:
    friend void PaintBoard(QImage& canvas, const TBoardView& view, TBackgroundCache& cache, bool plain);

    struct TKey {
        QSize Size;
        QImage::Format Format = QImage::Format_Invalid;
        QRgb Color = 0;
        qint64 Tile = 0; // the tile image's cache key, 0 without grid
        int TileWidth = 0, TileHeight = 0;
        std::int32_t PanX = 0, PanY = 0;
        double Zoom = 0;
        bool operator==(const TKey&) const = default;
    };
    QImage FImage;
    std::optional<TKey> FKey; // what FImage holds; none when it must be drawn again
};

// Paints the board into canvas (the board's size in physical pixels): the background (the
// picture on black, or the board colour with its grid), every stroke of the page in order,
// then the eraser outline. Without a page, the board colour alone. A canvas in
// Format_ARGB32_Premultiplied (or Format_RGB32) takes the fast stamp path. plain: draw everything
// again, as the first paint would; the pixels are the same either way.
void PaintBoard(QImage& canvas, const TBoardView& view, TBackgroundCache& cache, bool plain = false);
