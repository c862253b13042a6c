// Stroke input to pixels on the real board form (offscreen, 3840 x 2160): a left-button move
// event sent to the form until its new piece is in the backing image, and the same with the
// window's paint of that piece, on an empty page and on a page of 10,000 strokes. The
// reference is a plain QPainter drawing the same piece into an image of the board's size.
// Also counts full repaints during the moves: a move must repaint no page.
// Usage: bench_board_input [moves]
#include "BoardResources.h"
#include "BoardSeed.h"
#include "TBoardForm.h"
#include "TZkDisplay.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kWidth = 3840, kHeight = 2160, kStrokes = 10000;

struct TFigures {
    double Median, P95;
};

TFigures Figures(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.95))]};
}

// The pointer's path: a zigzag of short steps over the middle of the board.
QPointF PathPoint(int i) {
    const int row = i / 400, col = i % 400;
    return QPointF(400 + (row % 2 ? 400 - col : col) * 7, 300 + row * 40 + (col % 8) * 3);
}

struct TRun {
    TFigures Piece, Shown;
    int Repaints;
};

TRun Moves(TBoardForm& form, int moves) {
    const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, form.mapToGlobal(at), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&form, &event);
    };
    form.repaint();
    QCoreApplication::processEvents();
    const int before = form.PaintCount();
    std::vector<double> piece, shown;
    send(QEvent::MouseButtonPress, PathPoint(0), Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= moves; ++i) {
        QElapsedTimer timer;
        timer.start();
        send(QEvent::MouseMove, PathPoint(i), Qt::NoButton, Qt::LeftButton);
        piece.push_back(double(timer.nsecsElapsed()) / 1e6);
        // The window's paint of the dirty piece, as the event loop would do it next.
        QCoreApplication::processEvents();
        shown.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const int repaints = form.PaintCount() - before;
    send(QEvent::MouseButtonRelease, PathPoint(moves), Qt::LeftButton, Qt::NoButton);
    return {Figures(piece), Figures(shown), repaints};
}

TFigures Reference(int moves) {
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(0xFF274143);
    QPen pen = PenBrushes[4];
    pen.setWidthF(3);
    std::vector<double> ms;
    for (int i = 1; i <= moves; ++i) {
        QElapsedTimer timer;
        timer.start();
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(pen);
        painter.drawLine(PathPoint(i - 1), PathPoint(i));
        painter.end();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    return Figures(ms);
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir dir;
    QFile config(dir.filePath(QStringLiteral("screens.json")));
    if (!config.open(QIODevice::WriteOnly)) return 1;
    config.write(R"({"windowFrameMargins": false, "screens": [{"name": "bench", "x": 0, "y": 0,
        "width": 3840, "height": 2160, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
    QApplication app(argc, argv);
    const int moves = argc > 1 ? std::max(10, atoi(argv[1])) : 2000;

    LoadDotStamps();
    LoadToolPictures(100);
    LoadBoardPens();
    BoardTempDir = dir.filePath(QStringLiteral("Board"));
    TDisplayMonitor monitor;
    monitor.Primary = true;
    monitor.MonitorRect = TRect{0, 0, kWidth, kHeight};
    TBoardForm form(nullptr, &monitor);
    form.show();
    QCoreApplication::processEvents();

    const TRun empty = Moves(form, moves);
    PageList[0]->Strokes.clear();
    Seed(*PageList[0], kStrokes, kWidth, kHeight);
    form.GotoPage(0);
    const TRun busy = Moves(form, moves);
    const TFigures reference = Reference(moves);

    std::printf("stroke input to pixels, %d moves at %dx%d\n", moves, kWidth, kHeight);
    const auto print = [&](const char* what, const TRun& r) {
        std::printf(
            "  %-22s piece median %6.3f ms p95 %6.3f ms | with window paint median %6.3f ms p95 %6.3f ms"
            " | page repaints %d\n",
            what, r.Piece.Median, r.Piece.P95, r.Shown.Median, r.Shown.P95, r.Repaints);
    };
    print("empty page", empty);
    print("10,000-stroke page", busy);
    std::printf("  plain QPainter piece   median %6.3f ms p95 %6.3f ms\n", reference.Median, reference.P95);
    std::printf("  ratio to QPainter      empty %.2f, busy %.2f (median of the piece)\n",
                empty.Piece.Median / reference.Median, busy.Piece.Median / reference.Median);
    return empty.Repaints == 0 && busy.Repaints == 0 ? 0 : 1;
}
