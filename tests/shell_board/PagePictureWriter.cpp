// Writes the page pictures that check_page_pictures.py reads back with a second reader.
// Usage: PagePictureWriter <folder>
#include "BoardTestSupport.h"
#include "PagePicture.h"

#include <QDir>

#include <cstdio>
#include <exception>

namespace {

std::unique_ptr<TStroke> Line(float x0, float y0, float x1, float y1, int width = 3, int colour = 0) {
    return MakeStroke(HardPen, width, colour, {{Pt(x0, y0), Pt(x1, y1)}});
}

void AddInk(TPage& page, std::unique_ptr<TStroke> stroke) {
    for (const auto& segment : stroke->Segments)
        for (const auto& p : segment->Points)
            WidenInkBounds(page, p);
    page.Strokes.push_back(std::move(stroke));
}

void Write(const QDir& dir) {
    // A 1920 x 1080 picture page; a red line across it at y 500, x 100 .. 1800.
    QImage picture(1920, 1080, QImage::Format_RGB32);
    picture.fill(0xFF3060A0);
    picture.save(dir.filePath(QStringLiteral("screen.png")));
    TPage screen(dir.filePath(QStringLiteral("screen.png")), 0, 1, 0);
    AddInk(screen, Line(100, 500, 1800, 500, 9, 0));
    SavePagePicture(screen, dir.filePath(QStringLiteral("picture.png")));
    SavePagePicture(screen, dir.filePath(QStringLiteral("picture.jpg")));

    // Ink over x 100..300 and y 50..150: its corner lands at (20, 20).
    TPage box(QString(), 0, 0, 0);
    AddInk(box, Line(100, 50, 300, 150));
    SavePagePicture(box, dir.filePath(QStringLiteral("box.png")));

    // An ink box of 11520 x 1000 fitted into 5760 x 3240 at scale 0.5.
    TPage wide(QString(), 0, 0, 0);
    AddInk(wide, Line(20, 20, 11500, 980, 6, 1));
    SavePagePicture(wide, dir.filePath(QStringLiteral("wide.png")));

    // White with the medium xian grid, ink box 200 x 100.
    TPage ruled(QString(), 2, 2, 1);
    AddInk(ruled, MakeStroke(HardPen, 3, 1, {{Pt(20, 20), Pt(21, 20)}}));
    AddInk(ruled, MakeStroke(HardPen, 3, 1, {{Pt(180, 80), Pt(179, 80)}}));
    SavePagePicture(ruled, dir.filePath(QStringLiteral("ruled.png")));

    // Black board: ink, then a block eraser and a lasso over parts of it.
    TPage black(QString(), 1, 0, 0);
    AddInk(black, Line(0, 100, 400, 100, 9, 4));
    black.Strokes.push_back(MakeStroke(BlockErase, 0, 0, {{Rect(150, 80, 50, 120)}}));
    black.Strokes.push_back(
        MakeStroke(LassoErase, 0, 0, {{Pt(300, 80), Pt(360, 80), Pt(360, 120), Pt(300, 120)}}));
    SavePagePicture(black, dir.filePath(QStringLiteral("black.png")));

    // No ink at all: the margins alone, with the grid.
    TPage empty(QString(), 0, 1, 0);
    empty.Strokes.push_back(MakeStroke(BlockErase, 0, 0, {{Rect(0, 0, 30, 30)}}));
    SavePagePicture(empty, dir.filePath(QStringLiteral("empty.png")));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    BoardApp();
    LoadBoardDrawing();
    try {
        Write(QDir(QString::fromLocal8Bit(argv[1])));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
