// The glow round a dialog's body: one-pixel rings of the glow colour round its rounded
// rectangle, fading outwards, antialiased, in the band outside the body and in its corners.
#pragma once

#include <QColor>
#include <QRect>

class QPainter;

struct TGlow {
    int Rings = 5; // the band's width in rings, one a unit
    QColor Colour; // the glow's colour at full strength
};

// Strokes every ring whole: the reference the pieces below must match pixel for pixel.
void StrokeGlowRings(QPainter& painter, const QRect& body, const TGlow& glow);

// The same pixels at the cost of the rings' corners: the stroker paints the same rings into
// small pieces of the window's pixels (its corners, and a stretch of each edge, which it cuts
// the rings to), the corners are copied as they are and the stretches along the edges. Over a
// window (from (0,0) to its size) that holds the uniform fill under where the rings go. A scale
// not of quarters (125 %, 150 %...) or a window too small for pieces is stroked whole.
void PaintGlowRings(QPainter& painter, const QSize& window, const QRect& body, const TGlow& glow,
                    const QColor& under);
