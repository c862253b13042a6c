// The stroke renderer. Canvas positions are single-precision products, rounded half up where
// a pixel is needed; everything else truncates toward zero.
#include "StrokeRender.h"

#include "BoardMath.h"
#include "BoardResources.h"

#include <QPainterPath>

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <numbers>

using board_math::RoundHalfUp;
using board_math::Trunc;

namespace {

// Stamps are blended straight into the image's pixels while the painter is active on it, so
// the image must own its pixels before the painter begins: a shared image would be copied at
// the first write, away from the painter.
QImage& Detached(QImage& image) {
    image.detach();
    return image;
}

} // namespace

TStrokeCanvas::TStrokeCanvas(QImage& image, const QImage* background)
    : FImage(Detached(image)), FBackground(background), FBits(image.bits()), FPainter(&image) {}

namespace {

struct TPixel {
    std::int32_t X, Y;
    bool operator==(const TPixel&) const = default;
};

QPointF CanvasPoint(float x, float y, int panX, int panY, double zoom) {
    const float z = float(zoom);
    return QPointF((x - float(panX)) * z, (y - float(panY)) * z);
}

TPixel CanvasPixel(const TStrokePoint& p, int panX, int panY, double zoom) {
    const float z = float(zoom);
    return {RoundHalfUp((p.X - float(panX)) * z), RoundHalfUp((p.Y - float(panY)) * z)};
}

bool OnCanvas(const TStrokeCanvas& canvas, TPixel p) {
    return p.X >= 0 && p.X < canvas.Width() && p.Y >= 0 && p.Y < canvas.Height();
}

float Distance(const TStrokePoint& a, const TStrokePoint& b) {
    const double dx = double(b.X) - a.X, dy = double(b.Y) - a.Y;
    return float(std::sqrt(dx * dx + dy * dy));
}

// The direction of (dx, dy) in radians, 0 .. 2 pi, with y pointing down: pi / 2 is straight
// down.
double Direction(float dx, float dy) {
    const double a = dx == 0 ? std::numbers::pi / 2 : std::atan(std::fabs(double(dy) / double(dx)));
    if (dx >= 0 && dy >= 0) return a;
    if (dx < 0 && dy >= 0) return std::numbers::pi - a;
    if (dx < 0) return std::numbers::pi + a;
    return 2 * std::numbers::pi - a;
}

// Source-over of a premultiplied pixel, with the raster engine's own rounding.
inline quint32 ByteMul(quint32 x, quint32 a) {
    quint32 t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080);
    x &= 0xff00ff00;
    return x | t;
}

// Source-over of four premultiplied pixels at once, with the same rounding per channel.
inline __m128i BlendFour(__m128i src, __m128i dst) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(0x80);
    // 255 - alpha of each source pixel, spread over its four channels.
    __m128i alpha = _mm_srli_epi32(src, 24);
    alpha = _mm_sub_epi32(_mm_set1_epi32(255), alpha);
    alpha = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 16)); // 0x00aa00aa
    auto mul = [&](__m128i d, __m128i a) {
        __m128i t = _mm_mullo_epi16(d, a);
        t = _mm_add_epi16(t, _mm_srli_epi16(t, 8));
        return _mm_srli_epi16(_mm_add_epi16(t, half), 8);
    };
    const __m128i lo = mul(_mm_unpacklo_epi8(dst, zero), _mm_unpacklo_epi32(alpha, alpha));
    const __m128i hi = mul(_mm_unpackhi_epi8(dst, zero), _mm_unpackhi_epi32(alpha, alpha));
    return _mm_add_epi8(src, _mm_packus_epi16(lo, hi));
}

// The stamp at its own size, blended straight into the image: a painter call per stamp
// costs more than the few dozen pixels it blends.
void BlendStamp(uchar* bits, qsizetype bytesPerLine, int width, int height, const QImage& stamp, int x,
                int y) {
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + stamp.width(), width), y1 = std::min(y + stamp.height(), height);
    for (int row = y0; row < y1; ++row) {
        const auto* s = reinterpret_cast<const quint32*>(stamp.constScanLine(row - y)) + (x0 - x);
        auto* d = reinterpret_cast<quint32*>(bits + row * bytesPerLine) + x0;
        int n = x1 - x0;
        for (; n >= 4; n -= 4, s += 4, d += 4) {
            const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
            const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), BlendFour(src, dst));
        }
        for (; n > 0; --n, ++s, ++d) {
            const quint32 src = *s;
            if (src >= 0xff000000u)
                *d = src;
            else if (src != 0)
                *d = src + ByteMul(*d, 255 - (src >> 24));
        }
    }
}

bool CanBlend(const QImage& image) {
    return image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_RGB32;
}

void DrawStamp(TStrokeCanvas& canvas, const QImage& stamp, int x, int y, int side) {
    if (!canvas.Plain() && stamp.width() == side && stamp.height() == side && CanBlend(canvas.Image())) {
        BlendStamp(canvas.Bits(), canvas.BytesPerLine(), canvas.Width(), canvas.Height(), stamp, x, y);
    } else {
        canvas.Painter().drawImage(QRect(x, y, side, side), stamp);
    }
}

// Clamps a stamp size to 1..20; NaN counts as the smallest.
float StampSize(float size) {
    if (!(size > 1.0f)) return 1.0f;
    return std::min(size, 20.0f);
}

void DrawBlockErase(TStrokeCanvas& canvas, const QImage* picture, const TStrokeSegment& segment, int panX,
                    int panY, double zoom) {
    const QImage* source = picture ? picture : canvas.Background();
    if (!source) return;
    canvas.Painter().setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (const TStrokePoint& r : segment.Points) {
        const QPointF a = CanvasPoint(r.X, r.Y, panX, panY, zoom);
        const QPointF b = CanvasPoint(r.X2, r.Y2, panX, panY, zoom);
        const QRectF target = QRectF(a, b).normalized();
        if (picture) {
            canvas.Painter().drawImage(target, *picture,
                                       QRectF(QPointF(r.X, r.Y), QPointF(r.X2, r.Y2)).normalized());
        } else {
            canvas.Painter().drawImage(target, *source, target);
        }
    }
}

void DrawLassoErase(TStrokeCanvas& canvas, const QImage* picture, const TStrokeSegment& segment, int panX,
                    int panY, double zoom) {
    const QImage* source = picture ? picture : canvas.Background();
    if (!source || segment.Points.empty()) return;
    QPainterPath path(CanvasPoint(segment.Points[0].X, segment.Points[0].Y, panX, panY, zoom));
    for (size_t i = 1; i < segment.Points.size(); ++i) {
        path.lineTo(CanvasPoint(segment.Points[i].X, segment.Points[i].Y, panX, panY, zoom));
    }
    path.closeSubpath();
    QBrush brush(*source);
    // A page picture lies in page units: the brush follows the view so that the lasso gives
    // back what lay under it at any zoom and pan. The background cache is already aligned.
    if (picture) brush.setTransform(QTransform(zoom, 0, 0, zoom, -panX * zoom, -panY * zoom));
    // Hard edges: nothing half-erased is left along the lasso, and an anti-aliased fill with
    // an image brush costs the raster engine twenty times more.
    canvas.Painter().setRenderHint(QPainter::Antialiasing, false);
    canvas.Painter().fillPath(path, brush);
}

// Returns false when no pixel of the segment is on the canvas: the rest of the stroke is
// then not drawn either.
bool DrawHardSegment(TStrokeCanvas& canvas, const QPen& pen, const TStrokeSegment& segment, int panX,
                     int panY, double zoom) {
    std::vector<QPointF> pixels;
    pixels.reserve(segment.Points.size());
    bool any = false;
    for (const TStrokePoint& p : segment.Points) {
        const TPixel px = CanvasPixel(p, panX, panY, zoom);
        any = any || OnCanvas(canvas, px);
        pixels.emplace_back(px.X, px.Y);
    }
    if (!any) return false;
    // The captured points serve as Bezier control points: the path passes through every
    // third one and is pulled toward the others.
    const size_t n = pixels.size();
    QPainterPath path(pixels[0]);
    size_t i = 1;
    for (; i + 2 < n; i += 3)
        path.cubicTo(pixels[i], pixels[i + 1], pixels[i + 2]);
    for (; i < n; ++i)
        path.lineTo(pixels[i]);
    canvas.Painter().setRenderHint(QPainter::Antialiasing, true);
    canvas.Painter().strokePath(path, pen);
    return true;
}

void DrawSoftSegment(TStrokeCanvas& canvas, const TStroke& stroke, const TStrokeSegment& segment, bool last,
                     int& s, int panX, int panY, double zoom) {
    const std::vector<TStrokePoint>& p = segment.Points;
    const size_t n = p.size();
    if (n < 2) return;
    const TStrokePoint& first = p.front();
    const TStrokePoint& final = p.back();
    const int A = Trunc(Direction(final.X - first.X, final.Y - first.Y) * 180 / std::numbers::pi);
    float L = 0;
    for (size_t k = 1; k < n; ++k)
        L += Distance(p[k - 1], p[k]);
    const auto D = std::int32_t(final.Time - first.Time); // a wrapped clock makes it negative
    const float vbar = L / float(D);
    const bool rising = A >= 181 && A <= 329;
    const int W = stroke.Width;
    const int sMax = int(std::ceil(1.5 * W));

    size_t prev = 0;
    for (size_t k = 1; k < n; ++k) {
        const TStrokePoint& cur = p[k];
        if (cur == p[prev]) {
            if (k >= 4 && L > 30 && cur == p[k - 2]) continue;
            if (L < 10)
                s = std::max(s, W);
            else if (s < std::numeric_limits<int>::max())
                ++s; // the brush grows while the pen dwells
        } else {
            const float d = Distance(p[prev], cur);
            const std::uint32_t dt = cur.Time - p[prev].Time;
            const float v = d / float(dt); // dt 0: +inf, so the target is 0
            const double t = W * std::sqrt(double(vbar) / double(v));
            // A target that is not a finite number (inf / inf, or a negative average speed)
            // counts as smaller than s.
            const bool finite = std::isfinite(t);
            const std::int32_t target = finite ? Trunc(t) : 0;
            if (s == 0) {
                s = L < 10 ? W : (finite ? target : 0);
                s = std::min(std::max(s, 1), sMax);
            } else if (finite && target > s) {
                s = s + 1;
            } else {
                s = finite ? std::max(target, s - 1) : s - 1;
            }
        }

        const float e = Distance(p[prev], final);
        float size;
        if (rising) {
            const float r = e * float(s) / L;
            size = r > 1.0f ? r : 1.0f; // NaN (L 0) gives 1
        } else {
            const int m = std::min(s, 2 * W);
            const int te = Trunc(e);
            if (last && A >= 121 && A <= 180 && float(te) < L / 3) {
                size = float(std::max(1, Trunc(double(m) * te / double(L / 3))));
            } else {
                size = float(m);
            }
            s = Trunc(size);
        }
        StampLine(canvas, stroke.Color, p[prev], cur, size, panX, panY, zoom);
        prev = k;
    }
}

} // namespace

int StampSide(float size, double zoom) {
    const int g = Trunc(double(StampSize(size)) * zoom);
    if (g < 4) return 3;
    return g % 2 == 0 ? g + 1 : g;
}

void StampLine(TStrokeCanvas& canvas, int c, const TStrokePoint& a, const TStrokePoint& b, float size,
               int panX, int panY, double zoom) {
    if (c < 0 || c >= int(DotStamps.size())) return;
    const TPixel A = CanvasPixel(a, panX, panY, zoom);
    const TPixel B = CanvasPixel(b, panX, panY, zoom);
    if (!OnCanvas(canvas, A) || !OnCanvas(canvas, B)) return;
    const float F = StampSize(size);
    const int G = StampSide(size, zoom);
    const QImage& stamp = DotStamps[c][std::clamp(Trunc(F), 1, kStampSizes)];
    if (stamp.isNull()) return;
    canvas.Painter().setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (A == B) {
        const int q = Trunc(-0.5 * G);
        DrawStamp(canvas, stamp, A.X + q, A.Y + q, G);
        return;
    }
    const int dx = std::abs(B.X - A.X), dy = std::abs(B.Y - A.Y);
    const double half = G / 2.0;
    if (dx > dy) {
        const int step = B.X > A.X ? 1 : -1;
        const double slope = double(dy) / dx * (B.Y >= A.Y ? 1 : -1);
        for (int i = 0; i <= dx; ++i) {
            const int x = A.X + step * i;
            const int y = Trunc(A.Y + i * slope);
            DrawStamp(canvas, stamp, Trunc(x - half), Trunc(y - half), G);
        }
    } else {
        const int step = B.Y > A.Y ? 1 : -1;
        const double slope = double(dx) / dy * (B.X >= A.X ? 1 : -1);
        for (int i = 0; i <= dy; ++i) {
            const int y = A.Y + step * i;
            const int x = Trunc(A.X + i * slope);
            DrawStamp(canvas, stamp, Trunc(x - half), Trunc(y - half), G);
        }
    }
}

float TurnAngle(const TStrokePoint& a, const TStrokePoint& b, const TStrokePoint& c, const TStrokePoint& d) {
    if (a == b || c == d) return 0;
    const double t1 = Direction(b.X - a.X, b.Y - a.Y) * 180 / std::numbers::pi;
    const double t2 = Direction(d.X - c.X, d.Y - c.Y) * 180 / std::numbers::pi;
    const double r = std::fabs(t1 - t2);
    return float(std::min(r, std::fabs(360 - r)));
}

void DrawStroke(TStrokeCanvas& canvas, const QImage* picture, const TStroke& stroke, int panX, int panY,
                double zoom) {
    switch (stroke.Kind) {
    case BlockErase:
        for (const auto& segment : stroke.Segments)
            DrawBlockErase(canvas, picture, *segment, panX, panY, zoom);
        break;
    case LassoErase:
        for (const auto& segment : stroke.Segments)
            DrawLassoErase(canvas, picture, *segment, panX, panY, zoom);
        break;
    case HardPen: {
        if (stroke.Color < 0 || stroke.Color >= int(PenBrushes.size())) return;
        QPen pen = PenBrushes[stroke.Color];
        pen.setWidthF(zoom * stroke.Width);
        for (const auto& segment : stroke.Segments) {
            if (segment->Points.empty() || !DrawHardSegment(canvas, pen, *segment, panX, panY, zoom)) return;
        }
        break;
    }
    case SoftPen: {
        int s = stroke.Width;
        for (size_t i = 0; i < stroke.Segments.size(); ++i) {
            DrawSoftSegment(canvas, stroke, *stroke.Segments[i], i + 1 == stroke.Segments.size(), s, panX,
                            panY, zoom);
        }
        break;
    }
    default:
        break;
    }
}
