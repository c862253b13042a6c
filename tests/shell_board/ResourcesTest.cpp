// The board's resources: tool pictures by scale, the tinted brush tips, the pens, the grid
// tiles.
#include "BoardTestSupport.h"
#include "Utils.h"

#include <gtest/gtest.h>

namespace {

// Loads the board's resources and compares them with the pictures stored under their names and
// with expected sizes, colours and alpha. The results sit in global tables such as ToolPictures
// and DotStamps, which the tests share. The fixture loads stamps, pens and tiles once; tool
// pictures are loaded by the tests that look at them. A test that frees the stamps and pens has to
// fill them again.
class Resources : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LoadBoardDrawing(); }
};

TEST_F(Resources, ToolPicturesBySuffixOfTheScale) {
    // Each threshold is tested on both sides: 124 still gets the size for 100, 125 the next, and
    // 450 stays at the largest.
    const struct {
        int scale;
        QSize size;
    } cases[] = {{100, {60, 48}},  {124, {60, 48}},  {125, {90, 72}},   {199, {90, 72}},
                 {200, {120, 96}}, {299, {120, 96}}, {300, {180, 144}}, {450, {180, 144}}};
    for (const auto& c : cases) {
        LoadToolPictures(c.scale);
        for (int i = 0; i < kToolPictureCount; ++i) {
            // BOARD, PEN, ERASER and CLOSE have no NA picture.
            const bool none = i == 11 || i == 14 || i == 17 || i == 26;
            // A tool has three entries in a row, so 11, 14, 17 and 26 are each a third one: 26 = 8
            // * 3 + 2.
            EXPECT_EQ(ToolPictures[i].isNull(), none) << "scale " << c.scale << " entry " << i;
            if (!none) {
                EXPECT_EQ(ToolPictures[i].size(), c.size) << "scale " << c.scale << " entry " << i;
            }
        }
    }
    LoadToolPictures(125);
    QImage expected;
    LoadBitmapFromResource(expected, "ANNOTATE_UNDO_OVER_15");
    // QImage equality also compares the format, so the expected picture is first converted to the
    // loaded one's.
    EXPECT_EQ(ToolPictures[TbUndo * 3 + TsOver], expected.convertToFormat(ToolPictures[19].format()));
}

TEST_F(Resources, StampSizes) {
    for (int n = 1; n <= kStampSizes; ++n) {
        // The side is odd so that a stamp has a centre pixel, and at least 3: 1 and 2 give 3, 10
        // gives 11.
        const int side = std::max(3, n % 2 ? n : n + 1);
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ(DotStamps[c][n].size(), QSize(side, side)) << n;
    }
    EXPECT_EQ(DotStamps[0][60].size(), QSize(61, 61));
}

TEST_F(Resources, StampsKeepTheTipsAlphaInEveryColour) {
    int halfTransparent = 0;
    const PictureName names[] = {"DOT_3", "DOT_10", "DOT_21", "DOT_60"};
    const int sizes[] = {3, 10, 21, 60};
    for (int k = 0; k < 4; ++k) {
        QImage tip;
        LoadBitmapFromResource(tip, names[k]);
        // Both sides are compared with straight alpha, where red, green and blue are not scaled by
        // it.
        tip = tip.convertToFormat(QImage::Format_ARGB32);
        const int n = sizes[k];
        // White is the picture itself.
        EXPECT_EQ(DotStamps[kWhitePen][n].convertToFormat(QImage::Format_ARGB32), tip) << n;
        for (int c = 0; c < 6; ++c) {
            const QImage stamp = DotStamps[c][n].convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < tip.height(); ++y) {
                for (int x = 0; x < tip.width(); ++x) {
                    const QRgb t = tip.pixel(x, y);
                    const QRgb s = stamp.pixel(x, y);
                    ASSERT_EQ(qAlpha(s), qAlpha(t)) << "size " << n << " colour " << c;
                    if (qAlpha(t) == 0) continue;
                    // The colour's red, green and blue, whatever the alpha.
                    ASSERT_EQ(s & 0xFFFFFF, PenColors[c] & 0xFFFFFF) << "size " << n << " colour " << c;
                    // Counted for one colour, as the check above already ties each colour's alpha
                    // to the tip.
                    halfTransparent += qAlpha(t) > 60 && qAlpha(t) < 200 && c == 0;
                }
            }
        }
    }
    EXPECT_GT(halfTransparent, 0) << "the tip's edge should be anti-aliased";
}

TEST_F(Resources, TipIsATeardropOnTheDiagonal) {
    const QImage tip = DotStamps[kWhitePen][60].convertToFormat(QImage::Format_ARGB32);
    // Opaque inside, transparent in the off-diagonal corners, the broad end bottom-right.
    EXPECT_EQ(qAlpha(tip.pixel(38, 38)), 255);
    EXPECT_EQ(qAlpha(tip.pixel(60, 0)), 0);
    EXPECT_EQ(qAlpha(tip.pixel(0, 60)), 0);
    // Its weight lies on the diagonal, toward the broad end.
    double sum = 0, cx = 0, cy = 0;
    // Averages the coordinates weighted by alpha. Equal averages in x and y put the weight on the
    // diagonal; an x above 32 puts it past the centre, toward the bottom right.
    for (int y = 0; y < 61; ++y) {
        for (int x = 0; x < 61; ++x) {
            const int a = qAlpha(tip.pixel(x, y));
            sum += a;
            cx += a * x;
            cy += a * y;
        }
    }
    EXPECT_GT(cx / sum, 32.0); // the square's centre is 30
    EXPECT_NEAR(cx / sum, cy / sum, 0.5);
}

TEST_F(Resources, Pens) {
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(PenBrushes[i].color().rgba(), PenColors[i]);
        EXPECT_EQ(PenBrushes[i].widthF(), 3.0);
        EXPECT_EQ(PenBrushes[i].capStyle(), Qt::RoundCap);
        EXPECT_EQ(PenBrushes[i].joinStyle(), Qt::RoundJoin);
    }
    EXPECT_EQ(OutlineBrush.color().rgba(), 0xFF777777u);
    EXPECT_EQ(OutlineBrush.widthF(), 1.0);
}

TEST_F(Resources, GridTilesAreFaintGreyLines) {
    const int sides[] = {54, 81, 108};
    const PictureName names[2][3] = {{"BOARD_BKG_TIAN1", "BOARD_BKG_TIAN2", "BOARD_BKG_TIAN3"},
                                     {"BOARD_BKG_XIAN1", "BOARD_BKG_XIAN2", "BOARD_BKG_XIAN3"}};
    for (int size = 0; size < 3; ++size) {
        for (int type = 1; type <= 2; ++type) {
            // Types count from 1 and sizes from 0, hence type - 1 in the table of names.
            EXPECT_EQ(GridTile(type, size)->size(), QSize(sides[size], sides[size]));
            QImage tile;
            LoadBitmapFromResource(tile, names[type - 1][size]);
            tile = tile.convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(tile.size(), QSize(sides[size], sides[size]));
            int lines = 0;
            for (int y = 0; y < tile.height(); ++y) {
                for (int x = 0; x < tile.width(); ++x) {
                    const QRgb p = tile.pixel(x, y);
                    if (qAlpha(p) == 0) continue;
                    ++lines;
                    ASSERT_GE(qAlpha(p), 21);
                    ASSERT_LE(qAlpha(p), 26);
                    ASSERT_EQ(p & 0xFFFFFF, 0xB9B9B9u);
                }
            }
            // More than three sides' worth of pixels, over 162 for the smallest tile, rules out an
            // almost empty picture.
            EXPECT_GT(lines, 3 * sides[size]);
        }
    }
    // Type 0, a type past the second and a size past the third all give a null pointer, which
    // callers must expect.
    EXPECT_EQ(GridTile(0, 0), nullptr);
    EXPECT_EQ(GridTile(3, 0), nullptr);
    EXPECT_EQ(GridTile(1, 3), nullptr);
}

TEST_F(Resources, FreeBoardResourcesReleasesTheStampsAndPictures) {
    LoadToolPictures(100);
    FreeBoardResources();
    EXPECT_TRUE(DotStamps[0][10].isNull());
    EXPECT_TRUE(ToolPictures[0].isNull());
    // LoadBoardDrawing does not load a second time, so later tests depend on this reload.
    LoadDotStamps();
    LoadBoardPens();
}

} // namespace
