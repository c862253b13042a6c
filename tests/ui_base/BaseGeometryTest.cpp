// The dialog base's arithmetic: the edge hit test and the two placements, case by case.
#include "BaseFormGeometry.h"

#include <gtest/gtest.h>

namespace {

// Builds a primary monitor at `scale` percent. The work area is given apart from the whole
// rectangle, so a case can shift it as a panel would.
TDisplayMonitor Monitor(int scale, TRect work, TRect whole = {0, 0, 1920, 1080}) {
    TDisplayMonitor m;
    m.Primary = true;
    m.Scale = scale;
    m.MonitorRect = whole;
    m.WorkRect = work;
    return m;
}

// The dialog's corner and the cursor are in physical pixels, its size is logical. The right edge
// is scaled from 520 - 5: 515 x 1.5 = 772.5, cut to 772, where 780 - 7 would give 773. The bottom
// right corner reaches further in than the edges do: (610, 714) hits it, though the right edge
// starts at 615 and the bottom one at 719.
TEST(BaseGeometry, HitTestFollowsTheBorderTable) {
    const struct {
        int scale;
        QPoint cursor;
        THitTest hit;
    } cases[] = {
        // 100 %: a dialog at (100, 100), 520 x 624; edges 105, 105, 719, 615.
        {100, {105, 105}, HT_TOPLEFT},
        {100, {106, 105}, HT_TOP},
        {100, {615, 105}, HT_TOPRIGHT},
        {100, {105, 719}, HT_BOTTOMLEFT},
        {100, {610, 714}, HT_BOTTOMRIGHT},
        {100, {609, 714}, HT_PASS},
        {100, {615, 300}, HT_RIGHT},
        {100, {300, 719}, HT_BOTTOM},
        {100, {105, 300}, HT_LEFT},
        {100, {614, 300}, HT_PASS},
        {100, {300, 718}, HT_PASS},
        {100, {300, 300}, HT_PASS},
        // 150 %: the border is 7 physical pixels (5 x 1.5, truncated); right edge 100 + 772.
        {150, {107, 300}, HT_LEFT},
        {150, {108, 300}, HT_PASS},
        {150, {300, 107}, HT_TOP},
        {150, {300, 108}, HT_PASS},
        {150, {872, 300}, HT_RIGHT},
        {150, {871, 300}, HT_PASS},
        {150, {867, 1023}, HT_BOTTOMRIGHT},
        // Above the primary monitor the cursor's y is negative, and still above the top edge.
        {100, {300, -20}, HT_TOP},
        {100, {50, -1}, HT_TOPLEFT},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BaseFormHitTest(c.cursor, {100, 100}, {520, 624}, c.scale), c.hit)
            << c.scale << "% at " << c.cursor.x() << "," << c.cursor.y();
    // A dialog standing above the monitor's top: its own edges move with it.
    EXPECT_EQ(BaseFormHitTest({300, -95}, {100, -100}, {520, 624}, 100), HT_TOP);
    // The border includes -100 + 5 = -95, so -94 is the first row past it.
    EXPECT_EQ(BaseFormHitTest({300, -94}, {100, -100}, {520, 624}, 100), HT_PASS);
}

// Positions are physical but the size stays logical: at 150 % the dialog covers 780 x 936 pixels,
// so x is 1830 - 780 = 1050 while the expected size is still 520 x 624. Without a bar it is
// centred in the work area: (1920 - 520) / 2 = 700.
TEST(BaseGeometry, BesideTheButtonBar) {
    const TRect work{0, 0, 1920, 1040};
    // A bar starting at or before the work area's middle gets the dialog on its right, a later one
    // on its left: 960 gives x 1020, 961 gives 961 - 520 = 441. For work from 60 to 1920 the
    // middle is 990, so a bar at 980 still counts as left. Tops align if the dialog then fits,
    // otherwise bottoms do: 500 + 624 passes 1040, so y is 800 - 624 = 176. A y above the work
    // area is held at its top: 500 - 624 = -124 becomes 0.
    const struct {
        const char* what;
        TDisplayMonitor monitor;
        std::optional<TRect> bar;
        TFormPlacement place;
    } cases[] = {
        {"no bar", Monitor(100, work), std::nullopt, {{700, 208}, {520, 624}}},
        {"right, high", Monitor(100, work), TRect{1840, 300, 1900, 800}, {{1320, 300}, {520, 624}}},
        {"right, low", Monitor(100, work), TRect{1840, 500, 1900, 800}, {{1320, 176}, {520, 624}}},
        {"left", Monitor(100, work), TRect{20, 300, 80, 800}, {{80, 300}, {520, 624}}},
        {"left edge at the middle",
         Monitor(100, work),
         TRect{960, 300, 1020, 800},
         {{1020, 300}, {520, 624}}},
        {"left edge past the middle",
         Monitor(100, work),
         TRect{961, 300, 1021, 800},
         {{441, 300}, {520, 624}}},
        {"bar taller than the room below",
         Monitor(100, work),
         TRect{1840, 100, 1900, 400},
         {{1320, 100}, {520, 624}}},
        {"bar near the top, dialog cut",
         Monitor(100, work),
         TRect{1840, 420, 1900, 500},
         {{1320, 0}, {520, 624}}},
        {"150 %", Monitor(150, work), TRect{1830, 40, 1900, 700}, {{1050, 40}, {520, 624}}},
        {"150 %, no bar", Monitor(150, work), std::nullopt, {{570, 52}, {520, 624}}},
        // A panel at the top (40 high) and one at the left (60 wide) move the work area.
        {"work off origin, no bar",
         Monitor(100, {60, 40, 1920, 1080}),
         std::nullopt,
         {{730, 248}, {520, 624}}},
        {"work off origin, right",
         Monitor(100, {60, 40, 1920, 1080}),
         TRect{1840, 450, 1900, 900},
         {{1320, 450}, {520, 624}}},
        {"work off origin, low",
         Monitor(100, {60, 40, 1920, 1080}),
         TRect{1840, 500, 1900, 900},
         {{1320, 276}, {520, 624}}},
        {"work off origin, left half",
         Monitor(100, {60, 40, 1920, 1080}),
         TRect{980, 300, 1040, 800},
         {{1040, 300}, {520, 624}}},
        {"work off origin, bar at its top",
         Monitor(100, {60, 40, 1920, 1080}),
         TRect{1840, 40, 1900, 100},
         {{1320, 40}, {520, 624}}},
    };
    for (const auto& c : cases) {
        const TFormPlacement got = PlaceBesideBar(c.monitor, c.bar);
        EXPECT_EQ(got, c.place) << c.what << ": got " << got.Pos.x() << "," << got.Pos.y();
    }
}

// The dialog takes eight tenths of the work area's width and nine tenths of its height. At 150 %
// the height is 623, not 936 / 1.5 = 624, which fits cutting 1040 / 1.5 to 693 before taking nine
// tenths.
TEST(BaseGeometry, Centred) {
    const struct {
        const char* what;
        TDisplayMonitor monitor;
        TFormPlacement place;
    } cases[] = {
        {"100 %", Monitor(100, {0, 0, 1920, 1040}), {{192, 52}, {1536, 936}}},
        {"150 %", Monitor(150, {0, 0, 1920, 1040}), {{192, 52}, {1024, 623}}},
        {"work off origin", Monitor(100, {60, 40, 1920, 1080}), {{60 + 186, 40 + 52}, {1488, 936}}},
    };
    for (const auto& c : cases) {
        const TFormPlacement got = PlaceCentredOn(c.monitor);
        EXPECT_EQ(got, c.place) << c.what << ": got " << got.Pos.x() << "," << got.Pos.y() << " "
                                << got.Size.width() << "x" << got.Size.height();
    }
}

TEST(BaseGeometry, PhysicalAndLogicalPoints) {
    const TDisplayMonitor m = Monitor(150, {0, 0, 1920, 1040});
    // 40 / 1.5 = 26.67 is rounded to 27, not cut to 26.
    EXPECT_EQ(PhysicalToLogical({1050, 40}, m), QPoint(700, 27));
    EXPECT_EQ(LogicalToPhysical({700, 26}, m), QPoint(1050, 39));
    // A monitor right of the primary keeps its corner in physical pixels.
    const TDisplayMonitor right = Monitor(200, {1920, 0, 3840, 1080}, {1920, 0, 3840, 1080});
    // Only the distance from the monitor's corner is scaled: 1920 + (2920 - 1920) / 2 = 2420.
    EXPECT_EQ(PhysicalToLogical({2920, 500}, right), QPoint(2420, 250));
    EXPECT_EQ(LogicalToPhysical({2420, 250}, right), QPoint(2920, 500));
}

} // namespace
