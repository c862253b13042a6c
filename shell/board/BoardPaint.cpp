// The board's paint. The background is drawn once into the cache while nothing that shapes
// it changes; the canvas then starts as a copy of it, which is the same as drawing the
// colour and the tiles again.
#include "BoardPaint.h"

#include "BoardMath.h"
#include "BoardResources.h"
#include "StrokeRender.h"

#include <QPainter>

#include <cstring>

using board_math::Trunc;

namespace {

// Tiles the grid over image the way the board shows it: fixed to the page while it pans,
// each tile scaled by the display scale and the zoom. Returns false when no grid shows.
bool DrawGrid(QImage& image, const QImage& tile, int tw, int th, const TBoardView& view) {
    const float zw = float(view.Zoom * tw), zh = float(view.Zoom * th);
    // Tiles narrower than a pixel would show nothing, and the walk would not advance.
    if (Trunc(zw) < 1 || Trunc(zh) < 1) return false;
    int rx = view.PanX % tw, ry = view.PanY % th;
    if (rx < 0) rx += tw;
    if (ry < 0) ry += th;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (int y = Trunc(view.Zoom * -ry); y < image.height(); y = Trunc(y + zh)) {
        for (int x = Trunc(view.Zoom * -rx); x < image.width(); x = Trunc(x + zw)) {
            painter.drawImage(QRect(x, y, Trunc(zw), Trunc(zh)), tile);
        }
    }
    return true;
}

void CopyPixels(QImage& to, const QImage& from) {
    const qsizetype bytes = std::min(to.bytesPerLine(), from.bytesPerLine());
    for (int y = 0; y < to.height(); ++y)
        std::memcpy(to.scanLine(y), from.constScanLine(y), size_t(bytes));
}

} // namespace

void PaintBoard(QImage& canvas, const TBoardView& view, TBackgroundCache& cache, bool plain) {
    if (!view.Page) {
        canvas.fill(BoardColor(view.BoardKind));
        return;
    }
    const TPage& page = *view.Page;

    if (view.Picture) {
        canvas.fill(0xFF000000);
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        const QRect target(Trunc(-view.PanX * view.Zoom), Trunc(-view.PanY * view.Zoom),
                           Trunc(view.Picture->width() * view.Zoom),
                           Trunc(view.Picture->height() * view.Zoom));
        painter.drawImage(target, *view.Picture);
    } else {
        const QRgb colour = BoardColor(page.BackgroundKind);
        const QImage* tile = GridTile(view.GridType, view.GridSize);
        if (tile && tile->isNull()) tile = nullptr;
        const int tw = tile ? tile->width() * view.DisplayScale / 100 : 0;
        const int th = tile ? tile->height() * view.DisplayScale / 100 : 0;
        if (tw <= 0 || th <= 0) tile = nullptr;

        const TBackgroundCache::TKey key{
            canvas.size(), canvas.format(),     colour, tile ? tile->cacheKey() : 0, tw, th, view.PanX,
            view.PanY,     tile ? view.Zoom : 0};
        // The cache follows the board's size (and the canvas's pixel format, so that a copy
        // of it is exactly what drawing on the canvas gives).
        if (cache.FImage.size() != canvas.size() || cache.FImage.format() != canvas.format()) {
            cache.FImage = QImage(canvas.size(), canvas.format());
            cache.FKey.reset();
        }
        const bool fresh = plain || cache.FKey != key;
        bool grid = false;
        if (fresh) {
            cache.FImage.fill(colour);
            grid = tile && DrawGrid(cache.FImage, *tile, tw, th, view);
            cache.FKey = key;
        } else {
            grid = tile != nullptr;
        }
        if (plain) {
            canvas.fill(colour);
            if (tile) DrawGrid(canvas, *tile, tw, th, view);
        } else if (grid) {
            CopyPixels(canvas, cache.FImage);
        } else {
            canvas.fill(colour);
        }
    }

    TStrokeCanvas target(canvas, view.Picture ? nullptr : &cache.FImage);
    target.SetPlain(plain);
    for (const auto& stroke : page.Strokes)
        DrawStroke(target, view.Picture, *stroke, view.PanX, view.PanY, view.Zoom);

    if (view.EraserOutline) {
        target.Painter().setRenderHint(QPainter::Antialiasing, false);
        target.Painter().setPen(OutlineBrush);
        target.Painter().setBrush(Qt::NoBrush);
        target.Painter().drawRect(*view.EraserOutline);
    }
}
