// Pages and their ink bounds.
#include "TPage.h"

#include "BoardMath.h"

#include <algorithm>

// Sets up pages and keeps their ink bounds, which WidenInkBounds can only grow, so UpdateInkBounds
// starts again from empty to shrink them.
TPage::TPage(const QString& backgroundFile, std::int32_t backgroundKind, std::int32_t gridType,
             std::int32_t gridSize)
    : PicturePath(backgroundFile), BackgroundKind(backgroundFile.isEmpty() ? backgroundKind : 3),
      GridType(gridType), GridSize(gridSize) {}

// On an empty page, a first point at x 12.7 sets both InkLeft and InkRight to 12.
void WidenInkBounds(TPage& page, const TStrokePoint& point) {
    const std::int32_t x = board_math::Trunc(point.X);
    const std::int32_t y = board_math::Trunc(point.Y);
    page.InkLeft = std::min(page.InkLeft, x);
    page.InkTop = std::min(page.InkTop, y);
    page.InkRight = std::max(page.InkRight, x);
    page.InkBottom = std::max(page.InkBottom, y);
}

void UpdateInkBounds(TPage& page) {
    page.InkLeft = page.InkTop = kInkEmptyLow;
    page.InkRight = page.InkBottom = 0;
    for (const auto& stroke : page.Strokes) {
        // Eraser strokes leave no ink and must not widen the bounds.
        if (!stroke->IsPen()) continue;
        for (const auto& segment : stroke->Segments) {
            for (const TStrokePoint& p : segment->Points)
                WidenInkBounds(page, p);
        }
    }
}
