#include "GlowRings.h"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstring>

namespace {

// How far into the body the rings reach past its edges: the largest arc (radius 5 + rings,
// from the ring's corner rings units outside) ends 5 units in, its pen and smoothing a pixel
// beyond.
constexpr int InnerReach = 7;
// Pixels a piece reaches past what is taken of it: where the stroker cuts a ring at the piece's
// edge its pixels may differ from the whole ring's.
constexpr int Spare = 4;

} // namespace

void StrokeGlowRings(QPainter& painter, const QRect& body, const TGlow& glow) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF inner(body);
    // Softness 0.3 and opacity 0.5: the outermost ring the faintest.
    for (int i = glow.Rings; i >= 1; --i) {
        QColor c = glow.Colour;
        c.setAlphaF(0.5f * 0.3f * float(glow.Rings + 1 - i) / float(glow.Rings));
        QPainterPath ring;
        ring.addRoundedRect(inner.adjusted(-i, -i, i, i), 5 + i, 5 + i);
        painter.setPen(QPen(c, 1.0));
        painter.drawPath(ring);
    }
    painter.restore();
}

void PaintGlowRings(QPainter& painter, const QSize& window, const QRect& body, const TGlow& glow,
                    const QColor& under) {
    const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const auto pixels = [scale](int units) { return int(std::lround(units * scale)); };
    const auto pixelsUp = [scale](int units) { return int(std::ceil(units * scale - 1e-9)); };
    const int rw = pixels(window.width()), rh = pixels(window.height());
    // The bands, in pixels from each edge, that hold the rings' corners whole.
    const int lb = pixelsUp(body.left() + InnerReach);
    const int rb = pixelsUp(window.width() - body.left() - body.width() + InnerReach);
    const int tb = pixelsUp(body.top() + InnerReach);
    const int bb = pixelsUp(window.height() - body.top() - body.height() + InnerReach);
    // Too small for straight stretches between the corners (and their spare pixels), or a scale
    // not of quarters, whose products with the rings' units are not exact: whole.
    const bool quarters = std::abs(scale * 4 - std::round(scale * 4)) < 1e-12;
    if (!quarters || rw - lb - rb < 2 * Spare + 1 || rh - tb - bb < 2 * Spare + 1) {
        StrokeGlowRings(painter, body, glow);
        return;
    }

    // A piece of the window's pixels as the whole rings paint it: the same rings in the same
    // pixels (the painter's units scaled to pixels and shifted by whole ones), which the
    // stroker cuts to the piece.
    const auto piece = [&](const QRect& area) {
        QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(under);
        QPainter p(&image);
        p.setWorldTransform(QTransform(scale, 0, 0, scale, -area.x(), -area.y()));
        StrokeGlowRings(p, body, glow);
        return image;
    };
    const auto at = [](const QImage& image, int x, int y) {
        return reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
    };
    const int midX = rw / 2, midY = rh / 2;
    const QImage topLeft = piece(QRect(0, 0, lb + Spare, tb + Spare));
    const QImage topRight = piece(QRect(rw - rb - Spare, 0, rb + Spare, tb + Spare));
    const QImage bottomLeft = piece(QRect(0, rh - bb - Spare, lb + Spare, bb + Spare));
    const QImage bottomRight = piece(QRect(rw - rb - Spare, rh - bb - Spare, rb + Spare, bb + Spare));
    // The straight stretches: each ring's edge paints the same pixels all along it.
    const QImage top = piece(QRect(midX - Spare, 0, 2 * Spare + 1, tb + Spare));
    const QImage bottom = piece(QRect(midX - Spare, rh - bb - Spare, 2 * Spare + 1, bb + Spare));
    const QImage left = piece(QRect(0, midY - Spare, lb + Spare, 2 * Spare + 1));
    const QImage right = piece(QRect(rw - rb - Spare, midY - Spare, rb + Spare, 2 * Spare + 1));

    QImage topBand(rw, tb, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < tb; ++y) {
        auto* row = reinterpret_cast<QRgb*>(topBand.scanLine(y));
        std::memcpy(row, topLeft.constScanLine(y), sizeof(QRgb) * std::size_t(lb));
        std::fill(row + lb, row + rw - rb, at(top, Spare, y));
        std::memcpy(row + rw - rb, topRight.constScanLine(y) + sizeof(QRgb) * Spare,
                    sizeof(QRgb) * std::size_t(rb));
    }
    QImage bottomBand(rw, bb, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < bb; ++y) {
        auto* row = reinterpret_cast<QRgb*>(bottomBand.scanLine(y));
        std::memcpy(row, bottomLeft.constScanLine(y + Spare), sizeof(QRgb) * std::size_t(lb));
        std::fill(row + lb, row + rw - rb, at(bottom, Spare, y + Spare));
        std::memcpy(row + rw - rb, bottomRight.constScanLine(y + Spare) + sizeof(QRgb) * Spare,
                    sizeof(QRgb) * std::size_t(rb));
    }
    const int sideRows = rh - tb - bb;
    QImage leftBand(lb, sideRows, QImage::Format_ARGB32_Premultiplied);
    QImage rightBand(rb, sideRows, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < sideRows; ++y) {
        std::memcpy(leftBand.scanLine(y), left.constScanLine(Spare), sizeof(QRgb) * std::size_t(lb));
        std::memcpy(rightBand.scanLine(y), right.constScanLine(Spare) + sizeof(QRgb) * Spare,
                    sizeof(QRgb) * std::size_t(rb));
    }

    // Copied pixel for pixel: the painter's units scaled back to pixels.
    painter.save();
    painter.setWorldTransform(QTransform::fromScale(1 / scale, 1 / scale));
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), topBand);
    painter.drawImage(QPoint(0, rh - bb), bottomBand);
    painter.drawImage(QPoint(0, tb), leftBand);
    painter.drawImage(QPoint(rw - rb, tb), rightBand);
    painter.restore();
}
