// Painting the board: background by kind, the grid fixed to the page, a picture on black,
// the outline on top, and the cache and stamp shortcuts against a plain replay.
#include "BoardPaint.h"
#include "BoardTestSupport.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

// Paints boards from a TBoardView into an image and checks single pixels or whole images. The
// fixture holds one background cache, so successive paints within a test go through the same
// cached state, and each test starts with a new one. The early tests fix where colour, grid,
// picture and outline land. The last two compare cached painting with a plain replay that has a
// cache of its own, over a seeded page of strokes and over a board that grows.
constexpr QRgb kGreen = 0xFF274143;
constexpr QRgb kBlack = 0xFF21282F;

class Paint : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LoadBoardDrawing(); }

    QImage Painted(const TBoardView& view, QSize size = {320, 200}, bool plain = false) {
        // The canvas is left unfilled, so the checks on whole images also depend on PaintBoard
        // covering every pixel.
        QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
        PaintBoard(canvas, view, FCache, plain);
        return canvas;
    }

    static bool AllOf(const QImage& image, QRgb colour) { return InkBox(image, colour).isEmpty(); }

    TBackgroundCache FCache;
};

TEST_F(Paint, ColoursByKind) {
    // Kind 3 without a picture in the view falls back to the green of kind 0.
    const struct {
        int kind;
        QRgb colour;
    } cases[] = {{0, kGreen}, {1, kBlack}, {2, 0xFFFFFFFF}, {3, kGreen}};
    for (const auto& c : cases) {
        TPage page(QString(), c.kind, 0, 0);
        TBoardView view;
        view.Page = &page;
        EXPECT_TRUE(AllOf(Painted(view), c.colour)) << "kind " << c.kind;
    }
}

TEST_F(Paint, WithoutAPageOnlyTheBoardColour) {
    TBoardView view;
    view.BoardKind = 2;
    // The grid and outline asked for here must leave no pixel, since the view has no page.
    view.GridType = 1;
    view.EraserOutline = QRectF(10, 10, 50, 50);
    EXPECT_TRUE(AllOf(Painted(view), 0xFFFFFFFF));
}

// The tian tile's outline: its left edge on the tile's first column, its right edge on the
// last, so a column of tiles shows two grid columns side by side.
bool IsGrid(const QImage& image, int x, int y) {
    return image.pixel(x, y) != kGreen;
}

TEST_F(Paint, GridStaysFixedToThePage) {
    TPage page(QString(), 0, 1, 0);
    TBoardView view;
    view.Page = &page;
    view.GridType = 1;
    const int row = 10; // between the dashes of the tile's horizontal lines

    const QImage still = Painted(view);
    // Tiles are 54 wide: column 53 is the first tile's right edge and 54 the second's left.
    EXPECT_TRUE(IsGrid(still, 0, row) && IsGrid(still, 53, row) && IsGrid(still, 54, row));
    EXPECT_FALSE(IsGrid(still, 1, row) || IsGrid(still, 52, row) || IsGrid(still, 55, row));

    view.PanX = 5; // first column at x = -5
    const QImage right = Painted(view);
    // The pair at 53 and 54 moves left by 5, to 48 and 49.
    EXPECT_TRUE(IsGrid(right, 48, row) && IsGrid(right, 49, row));
    EXPECT_FALSE(IsGrid(right, 47, row) || IsGrid(right, 50, row) || IsGrid(right, 0, row));

    view.PanX = -5; // rx = 49: first column at x = -49
    const QImage left = Painted(view);
    EXPECT_TRUE(IsGrid(left, 4, row) && IsGrid(left, 5, row));
    EXPECT_FALSE(IsGrid(left, 3, row) || IsGrid(left, 6, row));

    // Zoom 2 with the large tile at 150 %: tiles of 162 page units, 324 pixels apart, their
    // two-pixel edges three times as wide.
    page.GridSize = 2;
    view.GridSize = 2;
    view.PanX = 0;
    view.Zoom = 2.0;
    view.DisplayScale = 150;
    const QImage zoomed = Painted(view, {700, 400});
    // Each edge is 6 pixels wide: the right edge of the first tile fills 318 to 323 and the left
    // edge of the next 324 to 329.
    EXPECT_TRUE(IsGrid(zoomed, 318, 30) && IsGrid(zoomed, 329, 30));
    EXPECT_FALSE(IsGrid(zoomed, 317, 30) || IsGrid(zoomed, 330, 30));
}

TEST_F(Paint, PictureOnBlackWithoutGrid) {
    QImage picture(100, 50, QImage::Format_ARGB32_Premultiplied);
    picture.fill(0xFFCC0000);
    TPage page(QStringLiteral("/nowhere.png"), 0, 1, 2);
    TBoardView view;
    view.Page = &page;
    view.Picture = &picture;
    view.GridType = 1;
    view.GridSize = 2;
    // A negative pan moves the page right and down, so the picture covers x 20 to 119 and y 10 to
    // 59.
    view.PanX = -20;
    view.PanY = -10;
    const QImage image = Painted(view);
    EXPECT_EQ(image.pixel(19, 9), 0xFF000000u);
    EXPECT_EQ(image.pixel(20, 10), 0xFFCC0000u);
    EXPECT_EQ(image.pixel(119, 59), 0xFFCC0000u);
    EXPECT_EQ(image.pixel(120, 60), 0xFF000000u);
    EXPECT_EQ(InkBox(image, 0xFF000000), QRect(20, 10, 100, 50)); // no grid in the black
}

TEST_F(Paint, OutlineOnTopOfTheStrokes) {
    TPage page(QString(), 2, 0, 0);
    page.Strokes.push_back(MakeStroke(HardPen, 9, 1, {{Pt(0, 50), Pt(300, 50)}}));
    TBoardView view;
    view.Page = &page;
    view.EraserOutline = QRectF(100, 20, 60, 60);
    const QImage image = Painted(view);
    // The line along y 50 crosses the outline's left side at 100 and its right side at 100 + 60;
    // between them the ink shows, as the outline is not filled.
    EXPECT_EQ(image.pixel(100, 50), 0xFF777777u);
    EXPECT_EQ(image.pixel(160, 50), 0xFF777777u);
    EXPECT_EQ(image.pixel(130, 50), 0xFF0000FFu);
    view.EraserOutline.reset();
    EXPECT_EQ(Painted(view).pixel(100, 50), 0xFF0000FFu);
}

// A seeded page of every kind of stroke.
void Scribble(TPage& page, quint32 seed, int strokes, QSize area) {
    // A fixed seed gives the same page on each run, so a mismatch can be repeated.
    QRandomGenerator random(seed);
    std::uint32_t clock = 1000;
    for (int i = 0; i < strokes; ++i) {
        const int kind = 1 + int(random.bounded(4));
        float x = float(random.bounded(area.width())), y = float(random.bounded(area.height()));
        if (kind == BlockErase) {
            // One rectangle runs upward from its first corner and the other downward, so both
            // corner orders are replayed.
            page.Strokes.push_back(
                MakeStroke(BlockErase, 0, 0, {{Rect(x, y, x + 30, y - 20), Rect(x + 5, y, x + 40, y + 25)}}));
            continue;
        }
        std::vector<TStrokePoint> points;
        const int n = 2 + int(random.bounded(12));
        for (int k = 0; k < n; ++k) {
            points.push_back(Pt(x, y, clock));
            // Steps of 5 to 24 keep the clock rising, so no two points of a stroke share a time.
            clock += 5 + random.bounded(20);
            x += float(random.bounded(24.0) - 12.0);
            y += float(random.bounded(24.0) - 12.0);
        }
        page.Strokes.push_back(
            MakeStroke(kind, PenWidths[random.bounded(3)], int(random.bounded(6)), {points}));
        // The lasso is left out of the ink bounds, as in UpdateInkBounds.
        for (const auto& p : points)
            if (kind != LassoErase) WidenInkBounds(page, p);
    }
}

TEST_F(Paint, ShortcutsGiveThePixelsOfThePlainReplay) {
    TPage page(QString(), 0, 2, 1);
    Scribble(page, 42, 400, {320, 200});
    QImage picture(400, 300, QImage::Format_ARGB32_Premultiplied);
    picture.fill(0xFF406080);
    for (int y = 0; y < 300; y += 7)
        for (int x = 0; x < 400; ++x)
            picture.setPixel(x, y, 0xFFE0E0A0);

    // The second view repeats the first, so it meets a cache already filled for it; later ones
    // change pan, grid, scale, zoom or picture while the same cache is kept.
    const struct {
        double zoom;
        int panX, panY, gridType, scale;
        bool picture;
    } views[] = {{1.0, 0, 0, 2, 100, false},  {1.0, 0, 0, 2, 100, false},    {1.0, 7, -3, 1, 100, false},
                 {1.5, 12, 9, 1, 125, false}, {0.75, -30, 0, 0, 100, false}, {1.0, 0, 0, 0, 100, true},
                 {2.0, 40, 30, 0, 100, true}};
    // Kept apart from FCache so that the reference images cannot inherit a background from the
    // painting under test.
    TBackgroundCache plainCache;
    for (const auto& v : views) {
        page.GridType = v.gridType;
        TBoardView view;
        view.Page = &page;
        view.Picture = v.picture ? &picture : nullptr;
        view.Zoom = v.zoom;
        view.PanX = v.panX;
        view.PanY = v.panY;
        view.GridType = v.gridType;
        view.GridSize = 1;
        view.DisplayScale = v.scale;
        QImage fast(320, 200, QImage::Format_ARGB32_Premultiplied), plain = fast;
        plain.detach();
        PaintBoard(fast, view, FCache);
        PaintBoard(plain, view, plainCache, true);
        EXPECT_EQ(fast, plain) << "zoom " << v.zoom << " pan " << v.panX << "," << v.panY;
    }
}

TEST_F(Paint, CacheFollowsTheBoardsSize) {
    TPage page(QString(), 1, 1, 0);
    page.Strokes.push_back(MakeStroke(HardPen, 9, 0, {{Pt(0, 20), Pt(400, 220)}}));
    page.Strokes.push_back(MakeStroke(BlockErase, 0, 0, {{Rect(0, 0, 400, 300)}}));
    TBoardView view;
    view.Page = &page;
    view.GridType = 1;
    // Fills the cache for a small board, which the larger paint after it must outgrow.
    Painted(view, {200, 100});
    const QImage grown = Painted(view, {400, 300});
    // Everything erased: the grid on black, also where the first board did not reach.
    TPage empty(QString(), 1, 1, 0);
    view.Page = &empty;
    TBackgroundCache other;
    QImage expected(400, 300, QImage::Format_ARGB32_Premultiplied);
    PaintBoard(expected, view, other, true);
    EXPECT_EQ(grown, expected);
}

} // namespace
