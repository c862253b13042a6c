// A seeded page of handwriting-like strokes, shared by the board's benchmarks.
#pragma once

#include "BoardResources.h"
#include "TPage.h"

#include <QRandomGenerator>

#include <cmath>
#include <memory>

// Handwriting-like strokes: 6 to 30 points a few pixels apart, 8 ms between points; mostly
// pens, a few erasers.
inline void Seed(TPage& page, int strokes, int width, int height) {
    // The fixed seed gives the same page on every run, which keeps figures comparable. Adding,
    // removing or reordering a random call changes all the strokes that follow it.
    QRandomGenerator random(20261217);
    std::uint32_t clock = 0;
    for (int i = 0; i < strokes; ++i) {
        auto stroke = std::make_unique<TStroke>();
        const quint32 roll = random.bounded(100);
        // Out of 100 rolls, 45 are soft pens, 45 hard pens, 5 block erasers and 5 lassos.
        stroke->Kind = roll < 45 ? SoftPen : roll < 90 ? HardPen : roll < 95 ? BlockErase : LassoErase;
        stroke->Width = stroke->Kind == BlockErase ? 0 : PenWidths[random.bounded(3)];
        stroke->Color = int(random.bounded(6));
        auto segment = std::make_unique<TStrokeSegment>();
        float x = float(random.bounded(width)), y = float(random.bounded(height));
        if (stroke->Kind == BlockErase) {
            // The eraser's one point spans a 48 by 48 square, and the clock does not advance for
            // it.
            segment->Points.push_back(TStrokePoint{clock, x, y, x + 48, y + 48});
        } else {
            const int n = 6 + int(random.bounded(25));
            double heading = random.bounded(6.283);
            for (int k = 0; k < n; ++k) {
                segment->Points.push_back(TStrokePoint{clock, x, y, 0, 0});
                clock += 8;
                // The heading turns by at most 0.4 radians a point, so the line bends instead of
                // jumping about. Points are not held inside the page, so a stroke near an edge can
                // run past it.
                heading += random.bounded(0.8) - 0.4;
                const double step = 2 + random.bounded(6.0);
                x += float(step * std::cos(heading));
                y += float(step * std::sin(heading));
            }
        }
        stroke->Segments.push_back(std::move(segment));
        page.Strokes.push_back(std::move(stroke));
    }
    // The strokes went straight into page.Strokes, so the bounds are brought up to date once,
    // after the last one.
    UpdateInkBounds(page);
}
