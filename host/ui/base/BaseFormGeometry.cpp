/*
 * Stateless arithmetic that turns rectangles and a monitor's percentage into hit-test answers and
 * dialog places. Positions are in physical pixels and dialog sizes in logical units, so a length
 * is scaled before it is added to a position. TBaseForm passes a placement's corner through
 * PhysicalToLogical before using it, and its own corner through LogicalToPhysical before a hit
 * test.
 */
#include "BaseFormGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int BarFormWidth = 520;
constexpr int BarFormHeight = 624;
constexpr int Border = 5;

} // namespace

THitTest BaseFormHitTest(QPoint cursor, QPoint topLeft, QSize size, int scale) {
    const int x = cursor.x();
    const int y = cursor.y();
    const int topEdge = topLeft.y() + Border * scale / 100;
    const int leftEdge = topLeft.x() + Border * scale / 100;
    const int bottomEdge = topLeft.y() + (size.height() - Border) * scale / 100;
    const int rightEdge = topLeft.x() + (size.width() - Border) * scale / 100;
    // Corners come before plain edges, since a corner point also meets both edge tests. At 150 %
    // the border is 5 * 150 / 100 = 7 pixels.
    if (y <= topEdge && x <= leftEdge) return HT_TOPLEFT;
    if (x <= leftEdge && y >= bottomEdge) return HT_BOTTOMLEFT;
    if (y <= topEdge && x >= rightEdge) return HT_TOPRIGHT;
    // The grip corner reaches a little into the body, unscaled.
    if (x >= rightEdge - Border && y >= bottomEdge - Border) return HT_BOTTOMRIGHT;
    if (y <= topEdge) return HT_TOP;
    if (x <= leftEdge) return HT_LEFT;
    if (x >= rightEdge) return HT_RIGHT;
    if (y >= bottomEdge) return HT_BOTTOM;
    return HT_PASS;
}

TFormPlacement PlaceBesideBar(const TDisplayMonitor& monitor, const std::optional<TRect>& bar) {
    const int s = monitor.Scale;
    const int w = BarFormWidth * s / 100;
    const int h = BarFormHeight * s / 100;
    const TRect& work = monitor.WorkRect;
    // Everything in physical pixels and from the work area's own corner: panels on the left or
    // at the top move the work area off the screen's origin.
    if (!bar)
        return {{work.Left + (work.Width() - w) / 2, work.Top + (work.Height() - h) / 2},
                {BarFormWidth, BarFormHeight}};
    const int left = bar->Left - work.Left > work.Width() / 2 ? bar->Left - w : bar->Right;
    // With a work area 1040 high and h 624, a bar less than 416 below its top aligns tops; one at
    // 500 to 900 aligns bottoms, giving 276.
    int top = bar->Top - work.Top < work.Height() - h ? bar->Top : bar->Bottom - h;
    top = std::max(top, work.Top);
    return {{left, top}, {BarFormWidth, BarFormHeight}};
}

TFormPlacement PlaceCentredOn(const TDisplayMonitor& monitor) {
    const int s = monitor.Scale;
    const TRect logical = MonitorLogicalWorkRect(monitor);
    const int lw = logical.Width();
    const int lh = logical.Height();
    const int w = lw * 8 / 10;
    const int h = lh * 9 / 10;
    // The gap is halved in logical units, then scaled: 1280 wide at 150 % gives w 1024 and left
    // 128 * 150 / 100 = 192.
    const int left = (lw - w) / 2 * s / 100;
    const int top = (lh - h) / 2 * s / 100;
    return {{monitor.WorkRect.Left + left, monitor.WorkRect.Top + top}, {w, h}};
}

QPoint PhysicalToLogical(QPoint physical, const TDisplayMonitor& monitor) {
    const QPoint origin(monitor.MonitorRect.Left, monitor.MonitorRect.Top);
    const double f = monitor.Scale / 100.0;
    const QPoint d = physical - origin;
    // Rounding can cost a pixel on the round trip: at 150 %, 100 becomes 67, which goes back to
    // 101.
    return origin + QPoint(int(std::lround(d.x() / f)), int(std::lround(d.y() / f)));
}

QPoint LogicalToPhysical(QPoint logical, const TDisplayMonitor& monitor) {
    const QPoint origin(monitor.MonitorRect.Left, monitor.MonitorRect.Top);
    const double f = monitor.Scale / 100.0;
    const QPoint d = logical - origin;
    return origin + QPoint(int(std::lround(d.x() * f)), int(std::lround(d.y() * f)));
}
