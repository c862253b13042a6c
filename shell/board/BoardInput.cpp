// Stroke construction and the live piece of each move.
#include "BoardInput.h"

#include "BoardMath.h"
#include "BoardResources.h"
#include "StrokeRender.h"
#include "Utils.h"

#include <QPainter>

#include <cmath>

namespace {

float Distance(const TStrokePoint& a, const TStrokePoint& b) {
    return std::hypot(a.X - b.X, a.Y - b.Y);
}

QRectF DrawPiece(QPainter& canvas, const QPen& pen, const TStrokePoint& from, const TStrokePoint& to) {
    canvas.setPen(pen);
    canvas.drawLine(QPointF(from.X, from.Y), QPointF(to.X, to.Y));
    // Half the pen's width plus one pixel for smoothed edges. With width 4 the margin is 3: a line
    // from (10, 10) to (4, 20) gives x 1 to 13 and y 7 to 23. Normalizing first matters because a
    // line drawn leftwards or upwards has a negative size, which the margin would shrink.
    const double half = pen.widthF() / 2 + 1;
    return QRectF(QPointF(from.X, from.Y), QPointF(to.X, to.Y))
        .normalized()
        .adjusted(-half, -half, half, half);
}

QPen StrokePen(const TStroke& stroke, double zoom) {
    // A copy, so setting the width leaves the shared table entry alone; the clamp keeps a stray
    // colour number inside the entries 0 to 5.
    QPen pen = PenBrushes[std::size_t(std::clamp(stroke.Color, 0, 5))];
    pen.setWidthF(zoom * stroke.Width);
    return pen;
}

} // namespace

void InitSegment(TStrokeSegment& segment, std::uint32_t time, float x, float y) {
    segment.Points.clear();
    DebugLogFmt("\n1: %d %d\n", board_math::Trunc(x), board_math::Trunc(y));
    segment.Points.push_back(TStrokePoint{time, x, y, 0, 0});
}

void InitBlockEraserStroke(TStroke& stroke, std::uint32_t time, float left, float top, float right,
                           float bottom) {
    stroke.Kind = BlockErase;
    stroke.Width = 0;
    stroke.Color = 0;
    stroke.StartTime = time;
    auto segment = std::make_unique<TStrokeSegment>();
    // One point carries both corners, the second in X2 and Y2. AddStrokePoint adds nothing to this
    // kind, so the rectangle is complete here.
    segment->Points.push_back(TStrokePoint{time, left, top, right, bottom});
    stroke.Segments.push_back(std::move(segment));
}

void InitLassoStroke(TStroke& stroke, std::uint32_t time, float x, float y) {
    stroke.Kind = LassoErase;
    stroke.Width = 0;
    stroke.Color = 0;
    stroke.StartTime = time;
    auto segment = std::make_unique<TStrokeSegment>();
    InitSegment(*segment, time, x, y);
    stroke.Segments.push_back(std::move(segment));
}

QRectF AddStrokePoint(TStroke& stroke, QPainter& canvas, std::uint32_t time, float x, float y, double zoom) {
    if (stroke.Segments.empty()) return {};
    const TStrokePoint p{time, x, y, 0, 0};
    TStrokeSegment* segment = stroke.Segments.back().get();
    // Both are copies because the push_back calls below may move the points in memory. The segment
    // must already hold a point, which the Init functions see to.
    const TStrokePoint first = segment->Points.front();
    const TStrokePoint last = segment->Points.back();
    const bool repeated = p.X == last.X && p.Y == last.Y && last.X2 == 0 && last.Y2 == 0;

    switch (stroke.Kind) {
    case LassoErase:
        if (repeated) return {};
        segment->Points.push_back(p);
        return DrawPiece(canvas, OutlineBrush, last, p);
    case SoftPen: {
        // Walk back from the newest point: a point far enough from both the segment's start
        // and the new point, at which the line turns sharply, ends the segment there.
        for (std::size_t k = segment->Points.size() - 1; k >= 1; --k) {
            const TStrokePoint& q = segment->Points[k];
            // Ends the search rather than skipping the point: a line that has come back near its
            // segment's start is not split by corners further back.
            if (Distance(q, first) < kCornerReach) break;
            if (Distance(q, p) < kCornerReach) continue;
            // From (0, 0) through q (40, 0) to p (40, 35), the legs are 40 and 35 long and the
            // turn is 90 degrees, so it splits. With p at (70, 10) the turn is about 18 degrees
            // and it does not.
            if (TurnAngle(first, q, q, p) > kCornerAngle) {
                auto next = std::make_unique<TStrokeSegment>();
                // The new segment starts at the previous point, not at the corner q: points after
                // q stay in the old segment, and the shared point keeps the two joined.
                InitSegment(*next, last.Time, last.X, last.Y);
                stroke.Segments.push_back(std::move(next));
                segment = stroke.Segments.back().get();
                break;
            }
        }
        segment->Points.push_back(p);
        // Drawn from the previous point even after a split, so the live line shows no gap.
        return DrawPiece(canvas, StrokePen(stroke, zoom), last, p);
    }
    case HardPen:
        if (segment->Points.size() == 1)
            DebugLogFmt("\n1: %d %d\n", board_math::Trunc(last.X), board_math::Trunc(last.Y));
        // Pen held still: no point is stored, and the empty rectangle says nothing was drawn. The
        // soft pen has no such test and stores repeats.
        if (repeated) return {};
        segment->Points.push_back(p);
        return DrawPiece(canvas, StrokePen(stroke, zoom), last, p);
    default:
        return {};
    }
}
