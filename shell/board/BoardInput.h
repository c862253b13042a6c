// Building strokes from input: the first point of a segment, the eraser strokes, and the
// point added by each move with its live piece drawn at once.
#pragma once

#include "TPage.h"

#include <QRectF>

#include <cstdint>

class QPainter;

// Makes segment's only point (time, x, y, 0, 0).
void InitSegment(TStrokeSegment& segment, std::uint32_t time, float x, float y);
// A block-eraser stroke whose one segment holds the rectangle (left, top, right, bottom).
void InitBlockEraserStroke(TStroke& stroke, std::uint32_t time, float left, float top, float right,
                           float bottom);
// A lasso stroke whose one segment starts at (x, y).
void InitLassoStroke(TStroke& stroke, std::uint32_t time, float x, float y);

// Appends the screen point (x, y) to the stroke (a soft pen may start a new segment at a sharp
// corner; the lasso and the hard pen skip a repeated point) and draws the piece from the
// previous point on canvas, whose pixels are the screen's. Returns the rectangle drawn, empty
// when nothing was.
QRectF AddStrokePoint(TStroke& stroke, QPainter& canvas, std::uint32_t time, float x, float y, double zoom);

// The soft pen's corner rule: a new segment begins where a point turns more than this many
// degrees away from the segment's direction, once both are at least kCornerReach pixels long.
inline constexpr float kCornerAngle = 60.0f;
inline constexpr float kCornerReach = 30.0f;
