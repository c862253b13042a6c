// The classroom dialogs' arithmetic case by case: the stretched tile grids, the sign-in order,
// the group counts and member ranges, the dealing's caps, typing into the group count, and the
// course dialog's place, trimming and folder names.
#include "StretchLayout.h"
#include "TRandom.h"
#include "forms/course/TStudentForm.h"
#include "forms/grouping/GroupRules.h"
#include "forms/signin/TSignInForm.h"

#include <QCollator>

#include <gtest/gtest.h>

#include <map>

namespace {

// Checks the counts of a grid first and its measures after. A cell is the area divided by the
// expected columns and rows, so the cells cover the area exactly: {300, 100} with 5 columns and 1
// row gives cells of 60 x 100, four used and one left over. The tile's own size is given up for
// this where it has to be.
TEST(StretchGridTest, FillsTheAreaAsTheBoundsAllow) {
    const struct {
        const char* what;
        QSizeF area, tile;
        int count, maxRows;
        int columns, rows;
    } cases[] = {
        {"40 students on 966 x 501", {966, 501}, {211, 76}, 40, 15, 5, 8},
        {"the same on the board", {966, 501}, {211, 76}, 40, 20, 5, 8},
        {"one tile fills the area", {966, 501}, {211, 76}, 1, 15, 1, 1},
        {"two tiles one above the other", {966, 501}, {211, 76}, 2, 20, 1, 2},
        {"a column too many is dropped", {400, 400}, {100, 100}, 6, 15, 2, 3},
        // A narrow box: 15 rows of one column hold 15; the 16th row takes the rest below.
        {"beyond 15 rows", {100, 1000}, {100, 10}, 400, 15, 1, 16},
        {"beyond 20 rows", {100, 1000}, {100, 10}, 400, 20, 1, 21},
        {"a row too many is dropped", {300, 100}, {100, 100}, 4, 15, 5, 1},
    };
    for (const auto& c : cases) {
        const auto grid = StretchGrid(c.area, c.tile, c.count, c.maxRows);
        // The grid comes back as an optional, so a missing one must end the test here, before its
        // members are read.
        ASSERT_TRUE(grid) << c.what;
        EXPECT_EQ(grid->Columns, c.columns) << c.what;
        EXPECT_EQ(grid->Rows, c.rows) << c.what;
        EXPECT_DOUBLE_EQ(grid->Cell.width(), c.area.width() / c.columns) << c.what;
        EXPECT_DOUBLE_EQ(grid->Cell.height(), c.area.height() / c.rows) << c.what;
    }
    // The first row again with its numbers written out: 966 / 5 = 193.2 and 501 / 8 = 62.625,
    // which shrinks a 211 x 76 tile to about 0.92 of its width and 0.82 of its height.
    const auto grid = StretchGrid({966, 501}, {211, 76}, 40, 15);
    EXPECT_DOUBLE_EQ(grid->Cell.width(), 193.2);
    EXPECT_DOUBLE_EQ(grid->Cell.height(), 62.625);
    EXPECT_NEAR(grid->Cell.width() / 211, 0.9156, 1e-4);
    EXPECT_NEAR(grid->Cell.height() / 76, 0.8240, 1e-4);
    // Cells are numbered from 0 along the rows: 7 = 1 * 5 + 2 is the third column of the second
    // row.
    EXPECT_EQ(grid->CellPos(7), QPointF(193.2 * 2, 62.625));

    EXPECT_FALSE(StretchGrid({966, 501}, {211, 76}, 0, 15)) << "no tiles, no layout";
    EXPECT_FALSE(StretchGrid({0, 0}, {211, 76}, 3, 15)) << "a box not laid out yet";
}

// The count is the width over the tile's width, rounded down: 966 / 211 is about 4.58, so 4. A
// width of 1055 is exactly five tiles and keeps the fifth; 100 has room for none and is raised to
// 1.
TEST(StretchGridTest, ScrollingGridColumns) {
    EXPECT_EQ(TileColumns(966, 211), 4);
    EXPECT_EQ(TileColumns(1055, 211), 5);
    EXPECT_EQ(TileColumns(100, 211), 1) << "at least one";
}

TEST(SignInOrderTest, NumbersAsTextAndSignInTimes) {
    // Numeric mode is not turned on, so numbers compare character by character and "10" comes
    // before "9". The locale is named here because these tests run without the fixture that pins
    // the default one.
    QCollator collator{QLocale(QLocale::Chinese, QLocale::China)};
    collator.setCaseSensitivity(Qt::CaseSensitive);
    const struct {
        const char* what;
        // The second member is the sign-in time, 0 meaning none. It counts only with bySignIn set,
        // and then 0 sorts behind the real times although it is the smallest number.
        TSignOrderKey a, b;
        bool bySignIn;
        bool before;
    } cases[] = {
        {"10 before 9 by number", {"10", 0}, {"9", 0}, false, true},
        {"9 after 10", {"9", 0}, {"10", 0}, false, false},
        {"number order ignores times", {"2", 5}, {"1", 1}, false, false},
        {"earlier sign-in first", {"2", 1}, {"1", 5}, true, true},
        {"signed-in before a student without time", {"9", 5}, {"1", 0}, true, true},
        {"without time after signed-in", {"1", 0}, {"9", 5}, true, false},
        {"agent-signed among unsigned by number", {"10", 0}, {"2", 0}, true, true},
        {"equal times by number", {"b", 3}, {"a", 3}, true, false},
        {"case decides", {"a", 0}, {"A", 0}, false, collator.compare("a", "A") < 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SignInBefore(c.a, c.b, c.bySignIn, collator), c.before) << c.what;
    // The last row takes its expected value from the collator, whose order of upper and lower case
    // may differ by platform. If it held the two letters equal, that row would expect false and
    // prove nothing.
    EXPECT_NE(collator.compare("a", "A"), 0) << "case-sensitive";
}

TEST(GroupRulesTest, CountsAndMemberRanges) {
    // The maximum is half the tiles rounded down, so that a group can have two members: 17 gives
    // 8, 3 gives 1, and 1 gives 0. Teacher mode stops at 9 as well, so 40 tiles give 9 there and
    // 20 in the other modes.
    const struct {
        int tiles;
        TGroupMode mode;
        int maximum;
    } maxima[] = {
        {10, TGroupMode::Random, 5},  {10, TGroupMode::Teacher, 5}, {10, TGroupMode::Free, 5},
        {18, TGroupMode::Teacher, 9}, {40, TGroupMode::Teacher, 9}, {40, TGroupMode::Random, 20},
        {40, TGroupMode::Free, 20},   {3, TGroupMode::Random, 1},   {2, TGroupMode::Teacher, 1},
        {1, TGroupMode::Random, 0},   {17, TGroupMode::Teacher, 8},
    };
    for (const auto& c : maxima)
        EXPECT_EQ(GroupCountMaximum(c.tiles, c.mode), c.maximum)
            << c.tiles << " tiles, mode " << WireValue(c.mode);

    // The minimum is students over groups rounded up, the maximum one and a half times that
    // rounded down: 40 / 6 gives 7, and 10.5 becomes 10.
    const struct {
        int students, groups, min, max;
    } ranges[] = {{40, 6, 7, 10}, {40, 8, 5, 7}, {40, 5, 8, 12}, {30, 15, 2, 3}, {3, 1, 3, 4}};
    for (const auto& c : ranges) {
        const TMemberRange r = MaxMembersRange(c.students, c.groups);
        EXPECT_EQ(r.Min, c.min) << c.students << "/" << c.groups;
        EXPECT_EQ(r.Max, c.max) << c.students << "/" << c.groups;
    }
    EXPECT_EQ(GroupCap(40, 0), 0) << "no groups, no division";
}

// Answers the draws it was given, then the last one again.
class TScriptedRandom : public TRandom {
public:
    // At least one draw has to be given: with none, FDraws.size() - 1 wraps round and Between
    // reads outside the vector. The seed passed to the base plays no part in the draws.
    explicit TScriptedRandom(std::vector<int> draws) : TRandom(1), FDraws(std::move(draws)) {}
    qint32 Between(qint32, qint32) override {
        const int draw = FDraws[std::min(FNext, FDraws.size() - 1)];
        ++FNext;
        return draw;
    }
    // Goes on counting after the script has run out, so a test can read from it how many draws
    // were made.
    std::size_t FNext = 0;

private:
    std::vector<int> FDraws;
};

TEST(GroupRulesTest, DealingKeepsToTheCap) {
    // The cap is 40 / 6 rounded up, 7. With 39 dealt at most five groups can be full, so a draw
    // finds room with a chance of at least 1 in 6 and a hundred draws practically always do; the
    // fixed seeds make the outcome repeatable.
    for (quint64 seed : {1u, 2u, 3u, 42u}) {
        TRandom random(seed);
        const std::vector<int> groups = DealGroups(40, 40, 6, 100, random);
        ASSERT_EQ(groups.size(), 40u);
        std::map<int, int> members;
        for (int g : groups) {
            EXPECT_TRUE(g >= 1 && g <= 6);
            ++members[g];
        }
        for (const auto& [g, n] : members)
            EXPECT_LE(n, 7) << "seed " << seed << " group " << g;
    }
    // A full group is drawn again, up to the limit; the last draw stands even when full.
    TScriptedRandom full({1, 1, 1, 2});
    // Four students in two groups make the cap 2. The first two tiles fill group 1, the third
    // draws 1 in vain and then 2.
    EXPECT_EQ(DealGroups(3, 4, 2, 100, full), (std::vector<int>{1, 1, 2}));
    TScriptedRandom stubborn({1});
    EXPECT_EQ(DealGroups(3, 4, 2, 10, stubborn), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(stubborn.FNext, 1u + 1u + 10u) << "ten draws for the third tile";
    EXPECT_TRUE(DealGroups(1, 1, 0, 100, stubborn).empty()) << "no groups, nothing dealt";
}

TEST(GroupRulesTest, TypingIntoTheGroupCount) {
    const struct {
        const char* what;
        QString text;
        int caret, selected;
        QChar digit;
        int maximum;
        bool accepted;
    } cases[] = {
        {"2 behind 1 under 15", "1", 1, 0, u'2', 15, true},
        {"9 behind 1 over 15", "1", 1, 0, u'9', 15, false},
        {"0 at the start", "5", 0, 0, u'0', 15, false},
        {"0 behind 1", "1", 1, 0, u'0', 15, true},
        {"a digit replacing the selection", "12", 0, 2, u'9', 15, true},
        {"not a digit passes", "1", 1, 0, u'x', 15, true},
    };
    // The digit is judged by the text it would produce: 1 and 2 make 12, within 15, while 1 and 9
    // make 19. With "12" selected the 9 replaces both digits and stands alone.
    for (const auto& c : cases)
        EXPECT_EQ(AcceptGroupDigit(c.text, c.caret, c.selected, c.digit, c.maximum), c.accepted) << c.what;
}

TEST(CourseDialogTest, PlaceTrimAndFolderNames) {
    // A monitor left of the primary one, so its x values are negative, with 40 pixels at the top
    // outside the work area. At 150 percent the 510 x 460 dialog takes up 765 x 690 pixels; the
    // position is in those pixels, the size stays unscaled.
    TDisplayMonitor monitor;
    monitor.Scale = 150;
    monitor.MonitorRect = TRect{-1920, 0, 0, 1080};
    monitor.WorkRect = TRect{-1920, 40, 0, 1080};
    const TFormPlacement place = PlaceCourseDialog(monitor);
    // (1920 - 765) / 2 and (1040 - 690) / 2 from the work area's corner.
    EXPECT_EQ(place.Pos, QPoint(-1920 + 577, 40 + 175));
    EXPECT_EQ(place.Size, QSize(510, 460));

    // Control characters at the ends go along with the blanks, while a space inside the text
    // stays.
    EXPECT_EQ(TrimmedText(QStringLiteral(" \t语文\x01 ")), QStringLiteral("语文"));
    EXPECT_EQ(TrimmedText(QStringLiteral(" \t\r\n")), QString());
    EXPECT_EQ(TrimmedText(QStringLiteral("三年 二班")), QStringLiteral("三年 二班"));

    // Names that are exactly "." or ".." are refused, yet "..a" passes, since leading dots alone
    // do no harm. Separators of both kinds, control characters including 0x7f, and the empty name
    // are refused.
    const struct {
        QString name;
        bool safe;
    } names[] = {
        {"语文三年二班", true}, {"a b", true},   {"..", false},     {".", false},  {"", false},
        {"a/b", false},         {"a\\b", false}, {"a\x01z", false}, {"..a", true}, {"a\x7f", false},
    };
    for (const auto& c : names)
        EXPECT_EQ(IsSafeFolderName(c.name), c.safe) << c.name.toStdString();
}

} // namespace
