// Full repaints of a seeded page of 10,000 mixed strokes at 3840 x 2160: the board's paint
// (with its cache and stamp shortcuts), the same paint drawn plainly, and a plain QPainter
// drawing the same polylines. Prints median and p95 of each and the ratios.
// Usage: bench_board [repaints]
#include "BoardPaint.h"
#include "BoardResources.h"
#include "BoardSeed.h"
#include "StrokeRender.h"
#include "TPage.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kWidth = 3840, kHeight = 2160, kStrokes = 10000;

// What a board without our renderer would do: the colour, then each stroke as a polyline
// (erasers as filled shapes of the board colour).
void PlainQPainter(QImage& canvas, const TPage& page) {
    // The fill covers the whole canvas, so nothing of the previous repaint shows through and each
    // run starts from the same picture.
    canvas.fill(BoardColor(page.BackgroundKind));
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QColor board = QColor::fromRgba(BoardColor(page.BackgroundKind));
    for (const auto& stroke : page.Strokes) {
        // Reads the first segment only, which is enough for strokes from Seed: it gives each
        // stroke exactly one segment, with at least one point in it.
        const auto& points = stroke->Segments[0]->Points;
        // A block eraser is a single point holding two opposite corners, X, Y and X2, Y2.
        // normalized() makes the rectangle valid whichever corner comes first.
        if (stroke->Kind == BlockErase) {
            const TStrokePoint& r = points[0];
            painter.fillRect(QRectF(QPointF(r.X, r.Y), QPointF(r.X2, r.Y2)).normalized(), board);
            continue;
        }
        std::vector<QPointF> polyline;
        for (const TStrokePoint& p : points)
            polyline.emplace_back(p.X, p.Y);
        if (stroke->Kind == LassoErase) {
            // Without a pen the polygon is filled but not outlined, so the lasso covers just its
            // own area. The pen need not be restored, because each pen stroke below sets its own.
            painter.setPen(Qt::NoPen);
            painter.setBrush(board);
            painter.drawPolygon(polyline.data(), int(polyline.size()));
            painter.setBrush(Qt::NoBrush);
            continue;
        }
        painter.setPen(QPen(QColor::fromRgba(PenColors[stroke->Color]), stroke->Width, Qt::SolidLine,
                            Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(polyline.data(), int(polyline.size()));
    }
}

struct TFigures {
    double Median, P95;
};

// Runs paint once untimed, then runs times, and picks both figures from the sorted times. runs
// must be at least 1, or there is no element to pick. With 20 runs the median is ms[10], the upper
// of the two middle values, and p95 is ms[19], which is the slowest run; the std::min keeps that
// index inside the vector.
TFigures Time(int runs, const std::function<void()>& paint) {
    paint(); // warm: caches, first allocations
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        paint();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.95))]};
}

} // namespace

int main(int argc, char** argv) {
    // Must come before the QGuiApplication, which picks its platform plugin while it is
    // constructed. Offscreen lets the benchmark run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // atoi gives 0 for text that is no number, so such an argument, like 0 or a negative one,
    // becomes one run and Time still has a value to report.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    LoadDotStamps();
    LoadBoardPens();
    LoadGridTiles();

    TPage page(QString(), 0, 1, 0);
    Seed(page, kStrokes, kWidth, kHeight);
    TBoardView view;
    view.Page = &page;
    view.GridType = 1;
    view.GridSize = 0;

    QImage board(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    QImage plain(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    QImage reference(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    // One cache for each way of painting, so the plain replay cannot pick up what the board's
    // paint stored, and each keeps its own warm state between runs.
    TBackgroundCache cache, plainCache;

    const TFigures ours = Time(runs, [&] { PaintBoard(board, view, cache); });
    const TFigures replay = Time(runs, [&] { PaintBoard(plain, view, plainCache, true); });
    const TFigures qpainter = Time(runs, [&] { PlainQPainter(reference, page); });

    std::printf("board repaint, %d strokes at %dx%d, %d runs\n", kStrokes, kWidth, kHeight, runs);
    std::printf("  board paint         median %7.2f ms  p95 %7.2f ms\n", ours.Median, ours.P95);
    std::printf("  plain replay        median %7.2f ms  p95 %7.2f ms\n", replay.Median, replay.P95);
    std::printf("  plain QPainter      median %7.2f ms  p95 %7.2f ms\n", qpainter.Median, qpainter.P95);
    // Below 1 the board's paint is the faster one: 20 ms against 50 ms prints 0.40.
    std::printf("  ratio to QPainter   median %7.2f     p95 %7.2f\n", ours.Median / qpainter.Median,
                ours.P95 / qpainter.P95);
    // Where the time goes: the same strokes, one kind at a time.
    const char* const kinds[] = {"", "block erasers", "lassos", "soft pens", "hard pens"};
    // The kind is also the index into kinds, whose empty first name fills slot 0. The four kinds
    // must therefore have the values 1 to 4 in the order of the names; a new kind needs a name
    // here too.
    for (int kind = BlockErase; kind <= HardPen; ++kind) {
        TPage only(QString(), 0, 1, 0);
        for (const auto& stroke : page.Strokes) {
            if (stroke->Kind != kind) continue;
            // The page owns its strokes through unique_ptr, so they are copied rather than shared,
            // and page stays whole for the comparison at the end.
            auto copy = std::make_unique<TStroke>();
            copy->Kind = stroke->Kind;
            copy->Width = stroke->Width;
            copy->Color = stroke->Color;
            copy->Segments.push_back(std::make_unique<TStrokeSegment>(*stroke->Segments[0]));
            only.Strokes.push_back(std::move(copy));
        }
        view.Page = &only;
        const size_t count = only.Strokes.size();
        // Half the runs, but at least one. The caches last held another page; the untimed first
        // paint in Time takes up the cost of that change.
        const TFigures f = Time(std::max(1, runs / 2), [&] { PaintBoard(board, view, cache); });
        const TFigures p = Time(std::max(1, runs / 2), [&] { PaintBoard(plain, view, plainCache, true); });
        std::printf("    only the %-13s (%5zu) median %7.2f ms, plain %7.2f ms\n", kinds[kind], count,
                    f.Median, p.Median);
    }
    // The view still points at the last only, which died with its loop pass, so it must be set
    // back before the next paint. Both images also hold just hard pens by now and are painted
    // again from the full page.
    view.Page = &page;
    PaintBoard(board, view, cache);
    PaintBoard(plain, view, plainCache, true);
    std::printf("  shortcuts give the plain replay's pixels: %s\n", board == plain ? "yes" : "NO");
    // The exit status carries the comparison, so a script can use this benchmark as a check that
    // the shortcuts change no pixel.
    return board == plain ? 0 : 1;
}
