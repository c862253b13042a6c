// The dialog's glow drawn from pieces against the rings stroked whole: the same pixels for every
// window size near the pieces' least and at dialog sizes, at the scales a monitor runs at,
// over a window cleared to nothing and over the opaque band's fill.
#include "GlowRings.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

const TGlow Glow{5, QColor(0x0F, 0x27, 0x5B)};

QImage Paint(QSize window, qreal scale, const QColor& under,
             const std::function<void(QPainter&, QRect)>& draw) {
    QImage image(int(std::lround(window.width() * scale)), int(std::lround(window.height() * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(under);
    QPainter painter(&image);
    draw(painter, QRect(QPoint(0, 0), window).marginsRemoved(QMargins(5, 5, 5, 5)));
    return image;
}

// The first pixel that differs, as "x,y", or empty.
std::string FirstDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return "sizes differ";
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) return std::to_string(x) + "," + std::to_string(y);
    return {};
}

TEST(GlowRings, PiecesMatchTheRingsStrokedWhole) {
    std::vector<QSize> small, dialogs{{520, 624}, {1536, 972}, {777, 555}, {1001, 333}}, sweep;
    for (int w = 20; w <= 48; ++w)
        small.emplace_back(w, 20 + (w * 7) % 29);
    // The rounded rectangle's corners carry rounding errors of its whole size (333 high: the
    // top edge a level darker than at 334): a piece of a smaller window would not match.
    for (int side = 60; side <= 400; side += 7) {
        sweep.emplace_back(120, side);
        sweep.emplace_back(side, 90);
    }
    const struct {
        std::vector<qreal> scales;
        const std::vector<QSize>& windows;
    } sets[] = {
        {{1.0, 1.25, 1.5, 1.75, 2.0, 3.0, 1.1}, small},
        {{1.0, 1.25, 1.5, 1.75, 2.0, 3.0, 1.1}, dialogs},
        {{1.0, 1.5}, sweep},
    };
    for (const auto& set : sets)
        for (const qreal scale : set.scales)
            for (const QColor under : {QColor(Qt::transparent), QColor(0xE4, 0xE8, 0xF0)})
                for (const QSize window : set.windows) {
                    const QImage whole = Paint(window, scale, under, [](QPainter& p, QRect body) {
                        StrokeGlowRings(p, body, Glow);
                    });
                    const QImage pieces = Paint(window, scale, under, [&](QPainter& p, QRect body) {
                        PaintGlowRings(p, window, body, Glow, under);
                    });
                    EXPECT_EQ(FirstDifference(whole, pieces), "")
                        << window.width() << "x" << window.height() << " at " << scale << " over "
                        << under.name(QColor::HexArgb).toStdString();
                }
    // And the rings are there at all: the band is not the fill it started as.
    const QImage band = Paint(QSize(200, 100), 1.0, Qt::transparent, [](QPainter& p, QRect body) {
        PaintGlowRings(p, QSize(200, 100), body, Glow, Qt::transparent);
    });
    EXPECT_NE(band.pixel(100, 4), 0u);
    EXPECT_EQ(band.pixel(100, 50), 0u);
}

// A repaint clipped to part of the band changes nothing outside its clip.
TEST(GlowRings, AClippedRepaintKeepsToItsClip) {
    const QSize window(300, 200);
    const QColor under(0xE4, 0xE8, 0xF0);
    QImage image = Paint(window, 1.5, under, [](QPainter&, QRect) {});
    const QImage before = image;
    {
        QPainter p(&image);
        p.setClipRect(QRect(100, 0, 50, 3));
        PaintGlowRings(p, window, QRect(QPoint(0, 0), window).marginsRemoved(QMargins(5, 5, 5, 5)), Glow,
                       under);
    }
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const bool inside = x >= 150 && x < 225 && y < 5; // the clip in pixels at 150 %
            if (!inside) {
                ASSERT_EQ(image.pixel(x, y), before.pixel(x, y)) << x << "," << y;
            }
        }
}

} // namespace
