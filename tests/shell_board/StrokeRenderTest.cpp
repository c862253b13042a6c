// The stroke renderer, checked on the pixels it leaves.
#include "BoardTestSupport.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Draws strokes on plain or patterned images and judges the renderer by the pixels left. Single
// spans go through StampLine on a canvas made in the test, while whole strokes go through Draw
// with the pan, zoom and eraser source being tested. Soft pen tests measure widths by row, hard
// pen tests probe points on and off the curve, and eraser tests compare with the source picture.
// StampPositions swaps one global stamp while its tests run.
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBoard = 0xFF274143;

class StrokeRender : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LoadBoardDrawing(); }
};

TEST_F(StrokeRender, StampSide) {
    // The size is limited to 20 and multiplied by the zoom, and the result is brought to an odd
    // side of at least 3: 20 at zoom 2 gives 40, so 41, and 25 at zoom 1 counts as 20, so 21. Not
    // a number also ends at 3.
    const struct {
        float size;
        double zoom;
        int side;
    } cases[] = {{10, 1, 11}, {2, 1, 3}, {20, 2, 41},  {25, 1, 21},  {0.5f, 1, 3},
                 {4, 1, 5},   {3, 1, 3}, {7, 1.5, 11}, {1, 0.25, 3}, {std::nanf(""), 1, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(StampSide(c.size, c.zoom), c.side) << c.size << " at " << c.zoom;
}

// One stamp where both ends of the span meet: the tip of that size, centred on the point.
TEST_F(StrokeRender, SingleStampAtItsOwnSize) {
    for (const bool plain : {false, true}) {
        QImage image = Filled(100, 100, 0);
        {
            TStrokeCanvas canvas(image, nullptr);
            canvas.SetPlain(plain);
            StampLine(canvas, 0, Pt(50, 50), Pt(50, 50), 10, 0, 0, 1.0);
        }
        // Size 10 gives a side of 11, so the stamp reaches 5 pixels either way from 50: 45 to 55.
        EXPECT_TRUE(QRect(45, 45, 11, 11).contains(InkBox(image, 0)));
        // On a fully transparent image the stamp's own pixels come through unchanged, so the copy
        // can be compared exactly.
        EXPECT_EQ(image.copy(45, 45, 11, 11), DotStamps[0][10]) << "plain " << plain;
    }
    QImage small = Filled(100, 100, 0);
    {
        TStrokeCanvas canvas(small, nullptr);
        StampLine(canvas, 1, Pt(50, 50), Pt(50, 50), 2, 0, 0, 1.0);
    }
    EXPECT_TRUE(QRect(49, 49, 3, 3).contains(InkBox(small, 0)));
    EXPECT_FALSE(InkBox(small, 0).isEmpty());
}

TEST_F(StrokeRender, SizeTwentyAtZoomTwoCoversFortyOnePixels) {
    QImage image = Filled(120, 120, 0);
    {
        TStrokeCanvas canvas(image, nullptr);
        StampLine(canvas, 2, Pt(25, 25), Pt(25, 25), 20, 0, 0, 2.0);
    }
    // Page point 25 lands on canvas pixel 50, and a side of 41 reaches from 30 to 70.
    const QRect box = InkBox(image, 0);
    EXPECT_TRUE(QRect(30, 30, 41, 41).contains(box)) << box.x() << "," << box.y() << " " << box.width();
    EXPECT_GE(box.width(), 36);
    // Sizes above 20 draw the same.
    QImage larger = Filled(120, 120, 0);
    {
        TStrokeCanvas canvas(larger, nullptr);
        StampLine(canvas, 2, Pt(25, 25), Pt(25, 25), 33, 0, 0, 2.0);
    }
    EXPECT_EQ(larger, image);
}

// A tip of one opaque pixel in the middle shows where each stamp went.
class StampPositions : public StrokeRender {
protected:
    // The stamps are global, so the real one is kept and put back in TearDown, which runs even
    // when a check in the test fails.
    void SetUp() override {
        FSaved = DotStamps[0][1];
        QImage dot = Filled(3, 3, 0);
        // Size 1 uses a stamp of side 3, so only its centre is marked.
        dot.setPixel(1, 1, 0xFFFF0000);
        DotStamps[0][1] = dot;
    }
    void TearDown() override { DotStamps[0][1] = FSaved; }
    QImage FSaved;
};

TEST_F(StampPositions, OneStampPerPixelStepBothEndsIncluded) {
    // The longer axis sets the count: 10 pixels in x give 11 stamps and 35 in y give 36. In the
    // last case both ends round to (8, 8), which leaves one.
    const struct {
        TStrokePoint a, b;
        int stamps;
    } cases[] = {
        {Pt(10, 10), Pt(20, 13), 11}, // x steps
        {Pt(20, 13), Pt(10, 10), 11}, // backwards
        {Pt(30, 5), Pt(27, 40), 36},  // y steps
        {Pt(5, 5), Pt(12, 12), 8},    // diagonal
        {Pt(8, 8), Pt(8.4f, 7.6f), 1},
    };
    for (const auto& c : cases) {
        QImage image = Filled(64, 64, 0);
        {
            TStrokeCanvas canvas(image, nullptr);
            StampLine(canvas, 0, c.a, c.b, 1, 0, 0, 1.0);
        }
        int marks = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                marks += image.pixel(x, y) != 0;
        EXPECT_EQ(marks, c.stamps) << c.a.X << "," << c.a.Y << " - " << c.b.X << "," << c.b.Y;
    }
}

TEST_F(StampPositions, ASpanWithAnEndOffTheCanvasDrawsNothing) {
    // Ends are rounded before the test against 0 to 63: 63.6 becomes 64 and -0.6 becomes -1, both
    // outside. One such end drops the whole span, even when the other lies inside.
    const struct {
        TStrokePoint a, b;
    } cases[] = {{Pt(-1, 10), Pt(50, 10)},
                 {Pt(10, 10), Pt(64, 10)},
                 {Pt(10, 63.6f), Pt(10, 10)},
                 {Pt(10, 10), Pt(10, -0.6f)},
                 {Pt(std::nanf(""), 3), Pt(5, 5)}};
    for (const auto& c : cases) {
        QImage image = Filled(64, 64, 0);
        {
            TStrokeCanvas canvas(image, nullptr);
            StampLine(canvas, 0, c.a, c.b, 1, 0, 0, 1.0);
        }
        EXPECT_TRUE(InkBox(image, 0).isEmpty()) << c.a.X << "," << c.a.Y << " - " << c.b.X << "," << c.b.Y;
    }
}

// A straight soft segment of 11 evenly timed points, 10 units apart, from (100, from) to
// (100, to).
std::unique_ptr<TStroke> Vertical(float from, float to, std::uint32_t t0, std::int32_t dt) {
    // Times are added modulo 2^32, which lets a test wrap the clock or, with a negative dt, run it
    // backwards.
    std::vector<TStrokePoint> points;
    for (int k = 0; k <= 10; ++k)
        points.push_back(Pt(100, from + (to - from) * k / 10, t0 + std::uint32_t(dt * k)));
    return MakeStroke(SoftPen, 6, 4, {points});
}

QImage DrawSoft(const TStroke& stroke) {
    QImage image = Filled(200, 260, kBoard);
    Draw(image, stroke);
    return image;
}

TEST_F(StrokeRender, UpwardSoftSegmentTapersDownwardKeepsItsSize) {
    const QImage up = DrawSoft(*Vertical(200, 100, 0, 10));
    EXPECT_GE(InkInRow(up, 195, kBoard), 7);
    EXPECT_LE(InkInRow(up, 104, kBoard), 3);
    EXPECT_GT(InkInRow(up, 195, kBoard), InkInRow(up, 175, kBoard));
    EXPECT_GT(InkInRow(up, 175, kBoard), InkInRow(up, 104, kBoard));

    const QImage down = DrawSoft(*Vertical(100, 200, 0, 10));
    // This row sets the width that rows 110 to 190 must share, so the test fixes a steady width
    // and not an exact one.
    const int width = InkInRow(down, 120, kBoard);
    EXPECT_GE(width, 5);
    for (int y = 110; y <= 190; y += 10)
        EXPECT_EQ(InkInRow(down, y, kBoard), width) << y;
}

// 0xFFFFFFC0 lies 64 before the wrap, so with steps of 10 the seventh point is at 0xFFFFFFFC and
// the eighth at 6.
TEST_F(StrokeRender, SoftPenClockEdges) {
    // Unsigned differences carry a wrapped clock through unchanged.
    EXPECT_EQ(DrawSoft(*Vertical(100, 200, 0xFFFFFFC0u, 10)), DrawSoft(*Vertical(100, 200, 0, 10)));
    // All points at one time: the speeds are infinite, the targets not numbers, so the brush
    // thins by one a point; a clock running backwards gives the same.
    const QImage still = DrawSoft(*Vertical(100, 200, 5000, 0));
    EXPECT_GT(InkInRow(still, 112, kBoard), InkInRow(still, 188, kBoard));
    EXPECT_GT(InkInRow(still, 188, kBoard), 0);
    EXPECT_EQ(DrawSoft(*Vertical(100, 200, 5000, -10)), still);
}

TEST_F(StrokeRender, SoftPenTapOfOnePointLeavesNoMark) {
    // Soft stamps are laid along spans between points, and one point makes no span.
    const QImage image = DrawSoft(*MakeStroke(SoftPen, 9, 0, {{Pt(50, 50, 10)}}));
    EXPECT_TRUE(InkBox(image, kBoard).isEmpty());
}

TEST_F(StrokeRender, HardPenPointsServeAsBezierControls) {
    auto draw = [](std::vector<TStrokePoint> points) {
        QImage image = Filled(200, 200, kWhite);
        Draw(image, *MakeStroke(HardPen, 3, 0, {points}));
        return image;
    };
    // With these points the cubic passes its middle at (20 + 3 * 100 + 3 * 100 + 180) / 8 = 100 in
    // x and likewise 100 in y, which tells it apart from lines through (100, 20).
    const TStrokePoint p0 = Pt(20, 100), p1 = Pt(100, 20), p2 = Pt(100, 180), p3 = Pt(180, 100);
    // Three points: two lines through the middle one.
    const QImage lines = draw({p0, p1, p3});
    EXPECT_NE(lines.pixel(100, 21), kWhite);
    EXPECT_NE(lines.pixel(60, 60), kWhite);
    EXPECT_EQ(lines.pixel(100, 100), kWhite);
    // Four: one cubic curve, through the ends only.
    const QImage curve = draw({p0, p1, p2, p3});
    EXPECT_NE(curve.pixel(20, 100), kWhite);
    EXPECT_NE(curve.pixel(180, 100), kWhite);
    EXPECT_NE(curve.pixel(100, 100), kWhite);
    EXPECT_EQ(curve.pixel(100, 21), kWhite);
    EXPECT_EQ(curve.pixel(100, 179), kWhite);
    // Five: the curve, then a line to the last point.
    const QImage tail = draw({p0, p1, p2, p3, Pt(180, 190)});
    EXPECT_NE(tail.pixel(180, 150), kWhite);
    EXPECT_NE(tail.pixel(100, 100), kWhite);
    EXPECT_EQ(tail.pixel(100, 21), kWhite);
    // Width 3 at zoom 1 covers 3 pixels across (anti-aliased over 4).
    double cover = 0;
    // Each pixel adds the share of green it lost against white, so a half covered edge pixel
    // counts about 0.5.
    for (int x = 170; x < 190; ++x)
        cover += (255 - qGreen(tail.pixel(x, 150))) / 255.0;
    EXPECT_NEAR(cover, 3.0, 0.1);
}

TEST_F(StrokeRender, HardPenOffTheCanvasStopsTheStroke) {
    QImage image = Filled(100, 100, kWhite);
    // The second segment would be visible by itself, so an empty image shows that the first one
    // ends the whole stroke and is not just skipped.
    Draw(image, *MakeStroke(HardPen, 6, 1, {{Pt(-50, -50), Pt(-10, -20)}, {Pt(10, 10), Pt(90, 90)}}));
    EXPECT_TRUE(InkBox(image, kWhite).isEmpty());
}

// Random opaque pixels make a shift by even one pixel show up in a comparison.
QImage Noise(int w, int h, quint32 seed) {
    QRandomGenerator random(seed);
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, 0xFF000000 | (random.generate() & 0xFFFFFF));
    return image;
}

TEST_F(StrokeRender, BlockEraserRestoresThePictureExactly) {
    const QImage picture = Noise(160, 120, 7);
    const auto ink = MakeStroke(HardPen, 9, 3, {{Pt(0, 40), Pt(80, 60), Pt(120, 50), Pt(159, 45)}});
    QImage straight = picture.copy();
    Draw(straight, *ink, 0, 0, 1.0, &picture);
    // Without ink inside the rectangle the restore below would prove nothing.
    ASSERT_NE(straight.copy(10, 10, 110, 70), picture.copy(10, 10, 110, 70));
    Draw(straight, *MakeStroke(BlockErase, 0, 0, {{Rect(10, 10, 120, 80)}}), 0, 0, 1.0, &picture);
    EXPECT_EQ(straight.copy(10, 10, 110, 70), picture.copy(10, 10, 110, 70));
    EXPECT_NE(straight, picture); // ink outside the rectangle stays

    // Corners in either order erase the same rectangle.
    QImage reversed = picture.copy();
    Draw(reversed, *ink, 0, 0, 1.0, &picture);
    Draw(reversed, *MakeStroke(BlockErase, 0, 0, {{Rect(120, 80, 10, 10)}}), 0, 0, 1.0, &picture);
    EXPECT_EQ(reversed, straight);

    // Without a picture the background given with the canvas comes back.
    QImage board = picture.copy();
    Draw(board, *ink);
    // Right comes before left but top before bottom here, a mix of the two orders above.
    Draw(board, *MakeStroke(BlockErase, 0, 0, {{Rect(120, 10, 10, 80)}}), 0, 0, 1.0, nullptr, &picture);
    EXPECT_EQ(board.copy(10, 10, 110, 70), picture.copy(10, 10, 110, 70));
}

TEST_F(StrokeRender, LassoGivesBackThePictureUnderItAtAnyView) {
    // Blocks of 8 x 8 page units, each of its own colour.
    QImage picture(160, 160, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 160; ++x)
            picture.setPixel(x, y, qRgb(x / 8 * 12, y / 8 * 12, 100));
    QImage image = Filled(200, 200, kWhite);
    // A page point lands at (page - pan) * zoom: (20, 15) goes to ((20 - 10) * 2, (15 - 5) * 2) =
    // (20, 20).
    const int panX = 10, panY = 5;
    const double zoom = 2.0;
    // The lasso is drawn in page units: canvas (20, 20) - (180, 180).
    Draw(image, *MakeStroke(LassoErase, 0, 0, {{Pt(20, 15), Pt(100, 15), Pt(100, 95), Pt(20, 95)}}), panX,
         panY, zoom, &picture);
    for (const QPoint s : {QPoint(36, 46), QPoint(68, 94), QPoint(164, 30), QPoint(30, 164)}) {
        // The way back from canvas to page: (36, 46) gives (28, 28), inside the block that starts
        // at (24, 24).
        const QPoint page(int(s.x() / zoom) + panX, int(s.y() / zoom) + panY);
        EXPECT_EQ(image.pixel(s), picture.pixel(page)) << s.x() << "," << s.y();
    }
    EXPECT_EQ(image.pixel(10, 10), kWhite);
    EXPECT_EQ(image.pixel(190, 100), kWhite);
}

TEST_F(StrokeRender, TurnAngle) {
    const TStrokePoint o = Pt(0, 0);
    auto dir = [](double degrees) {
        const double r = degrees * std::acos(-1.0) / 180;
        return Pt(float(100 * std::cos(r)), float(100 * std::sin(r)));
    };
    // The angle is the smaller one between the two directions, from 0 to 180: 350 and 10 degrees
    // differ by 20, not 340, in either order.
    const struct {
        TStrokePoint b, d;
        float angle;
    } cases[] = {{Pt(10, 0), Pt(0, 10), 90}, {Pt(10, 0), Pt(-10, 0), 180}, {Pt(10, 0), Pt(20, 0), 0},
                 {dir(350), dir(10), 20},    {dir(10), dir(350), 20},      {Pt(0, 10), Pt(0, -10), 180},
                 {Pt(-5, -5), Pt(5, -5), 90}};
    for (const auto& c : cases)
        EXPECT_NEAR(TurnAngle(o, c.b, o, c.d), c.angle, 1e-3) << c.angle;
    // A span of no length has no direction; as the first or the second span it gives exactly 0.
    EXPECT_EQ(TurnAngle(o, o, o, Pt(1, 1)), 0);
    EXPECT_EQ(TurnAngle(o, Pt(1, 1), Pt(3, 3), Pt(3, 3)), 0);
}

} // namespace
