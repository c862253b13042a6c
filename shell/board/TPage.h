// The whiteboard's content: pages, each with a background, a grid and its strokes in drawing
// order. Coordinates are page units: one unit is one pixel at zoom 1 (on a picture page, one
// pixel of the picture). Each list owns what it holds.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

enum TStrokeKind : std::int32_t { BlockErase = 1, LassoErase = 2, SoftPen = 3, HardPen = 4 };

struct TStrokePoint {
    std::uint32_t Time = 0; // the board's millisecond clock when the point was taken
    float X = 0;            // pen and lasso: the point; block eraser: left
    float Y = 0;            // top
    float X2 = 0;           // block eraser: right; 0 otherwise
    float Y2 = 0;           // block eraser: bottom; 0 otherwise

    // Time is not compared.
    bool operator==(const TStrokePoint& o) const { return X == o.X && Y == o.Y && X2 == o.X2 && Y2 == o.Y2; }
};

struct TStrokeSegment {
    std::vector<TStrokePoint> Points; // never empty once the segment exists
};

struct TStroke {
    std::int32_t Kind = HardPen;                           // a TStrokeKind
    std::vector<std::unique_ptr<TStrokeSegment>> Segments; // never empty once the stroke exists
    std::int32_t Width = 0;                                // 3, 6 or 9 page units; 0 for a block eraser
    std::int32_t Color = 0;                                // pen colour index 0..5
    std::uint32_t StartTime = 0;

    bool IsPen() const { return Kind == SoftPen || Kind == HardPen; }
};

inline constexpr std::int32_t kInkEmptyLow = 999999; // InkLeft and InkTop of a page without ink

class TPage {
public:
    // A non-empty background file makes the page a picture page whatever kind is passed.
    TPage(const QString& backgroundFile, std::int32_t backgroundKind, std::int32_t gridType,
          std::int32_t gridSize);

    std::vector<std::unique_ptr<TStroke>> Strokes; // oldest first
    QString PicturePath;                           // empty for a board background
    std::int32_t BackgroundKind = 0;               // 0 green, 1 black, 2 white, 3 picture
    std::int32_t GridType = 0;                     // 0 none, 1 tian, 2 xian
    std::int32_t GridSize = 0;                     // 0 small, 1 medium, 2 large
    // Bounds of every pen point, truncated toward zero; (999999, 999999, 0, 0) without ink.
    std::int32_t InkLeft = kInkEmptyLow;
    std::int32_t InkTop = kInkEmptyLow;
    std::int32_t InkRight = 0;
    std::int32_t InkBottom = 0;

    bool HasInk() const { return InkLeft <= InkRight && InkTop <= InkBottom; }
};

// Widens the page's ink bounds by one pen point.
void WidenInkBounds(TPage& page, const TStrokePoint& point);
// Recomputes the ink bounds from the page's pen strokes (after a stroke was removed).
void UpdateInkBounds(TPage& page);

// The board's pages; index 0 is the first. Owned here, on the UI thread only.
inline std::vector<std::unique_ptr<TPage>> PageList;
