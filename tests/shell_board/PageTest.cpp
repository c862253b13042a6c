// Pages and their ink bounds.
#include "BoardTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Checks how a page sets up its background and keeps the box around its ink. One array gathers the
// four edges so that a single comparison covers them. The box grows point by point through
// WidenInkBounds, while UpdateInkBounds builds it afresh from the strokes present, which the tests
// call after taking strokes away.
std::array<int, 4> Bounds(const TPage& p) {
    return {p.InkLeft, p.InkTop, p.InkRight, p.InkBottom};
}
// Left and top start far too large and right and bottom at 0, so a first point at (12, 40) sets
// all four.
constexpr std::array<int, 4> kEmpty = {999999, 999999, 0, 0};

TEST(Page, NewPages) {
    const TPage board(QString(), 1, 2, 1);
    EXPECT_TRUE(board.Strokes.empty());
    EXPECT_EQ(board.BackgroundKind, 1);
    EXPECT_EQ(board.GridType, 2);
    EXPECT_EQ(board.GridSize, 1);
    EXPECT_EQ(Bounds(board), kEmpty);
    EXPECT_FALSE(board.HasInk());
    // A background file makes a picture page whatever kind was asked for.
    const TPage picture(QStringLiteral("/tmp/x.jpg"), 0, 0, 0);
    EXPECT_EQ(picture.BackgroundKind, 3);
}

TEST(Page, InkBoundsTruncateTowardZero) {
    TPage page(QString(), 0, 0, 0);
    WidenInkBounds(page, Pt(12.9f, 40.2f));
    EXPECT_EQ(Bounds(page), (std::array<int, 4>{12, 40, 12, 40}));
    // -0.5 becomes 0, where rounding down would give -1, and 100.99 becomes 100.
    WidenInkBounds(page, Pt(-0.5f, 100.99f));
    EXPECT_EQ(Bounds(page), (std::array<int, 4>{0, 40, 12, 100}));
    // Values no int32 holds are clamped, not undefined.
    WidenInkBounds(page, Pt(std::numeric_limits<float>::quiet_NaN(), 3e10f));
    EXPECT_EQ(page.InkBottom, std::numeric_limits<std::int32_t>::max());
}

TEST(Page, UpdateInkBoundsCountsPenStrokesOnly) {
    TPage page(QString(), 0, 0, 0);
    // These erasers reach far past the ink added below, so counting either would show in the
    // bounds.
    page.Strokes.push_back(MakeStroke(BlockErase, 0, 0, {{Rect(5, 5, 900, 700)}}));
    page.Strokes.push_back(MakeStroke(LassoErase, 0, 0, {{Pt(1, 1), Pt(800, 1), Pt(800, 800)}}));
    UpdateInkBounds(page);
    EXPECT_EQ(Bounds(page), kEmpty);

    page.Strokes.push_back(
        MakeStroke(SoftPen, 6, 0, {{Pt(30, 40), Pt(50, 45)}, {Pt(50, 45), Pt(55.7f, 90)}}));
    page.Strokes.push_back(MakeStroke(HardPen, 3, 1, {{Pt(20.2f, 60), Pt(25, 61)}}));
    UpdateInkBounds(page);
    // Left 20 comes from the hard pen's 20.2; the soft pen's second segment gives right 55 and
    // bottom 90.
    EXPECT_EQ(Bounds(page), (std::array<int, 4>{20, 40, 55, 90}));

    // Undo down to the erasers: empty again.
    page.Strokes.pop_back();
    page.Strokes.pop_back();
    UpdateInkBounds(page);
    EXPECT_EQ(Bounds(page), kEmpty);
}

TEST(Page, UndoOfTheOnlyPenStroke) {
    TPage page(QString(), 0, 0, 0);
    page.Strokes.push_back(MakeStroke(HardPen, 3, 0, {{Pt(10, 10), Pt(200, 300)}}));
    for (const auto& p : page.Strokes.back()->Segments[0]->Points)
        WidenInkBounds(page, p);
    EXPECT_TRUE(page.HasInk());
    page.Strokes.pop_back();
    UpdateInkBounds(page);
    EXPECT_EQ(Bounds(page), kEmpty);
}

} // namespace
