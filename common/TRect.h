// A rectangle as the system exchanges it: left, top, right and bottom, right and bottom
// exclusive, in whatever pixels the caller says.
#pragma once

#include <QRect>

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    constexpr int Width() const { return Right - Left; }
    constexpr int Height() const { return Bottom - Top; }
    QRect ToQRect() const { return QRect(Left, Top, Width(), Height()); }
    static TRect FromQRect(const QRect& r) {
        return TRect{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
    }
    friend constexpr bool operator==(const TRect&, const TRect&) = default;
};
