// The wall's arithmetic on its own: the four orders over keys, the two views' places and the
// counter's texts.
#include "forms/wall/AnswerWallRules.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Plain keys, sizes and counts go straight into the comparison, layout and counter functions, with
// no window, act or server behind them. Each test is a table of named cases, and the case's name
// is printed when it fails. For the orders, small builders make the keys, and a helper sorts them
// and turns them into labels that are easy to compare. The collator has a fixed locale and is
// case-sensitive, so the expected orders do not depend on the machine's settings.
QCollator Collator() {
    QCollator collator{QLocale(QLocale::English, QLocale::UnitedStates)};
    collator.setCaseSensitivity(Qt::CaseSensitive);
    return collator;
}

// A time above 0 is what makes the student count as answered, so the default 0 means no answer
// yet. The id matters in these cases only where the number is empty.
TWallTileKey Student(const QString& number, bool online = false, double time = 0, int score = 0,
                     quint64 id = 0) {
    TWallTileKey key;
    key.Number = number;
    key.Id = id;
    key.Online = online;
    key.Answered = time > 0;
    key.AnswerTime = time;
    key.Score = score;
    return key;
}
// The answered rule is the same as for students; online state and score keep the key's defaults.
TWallTileKey Group(int number, double time = 0) {
    TWallTileKey key;
    key.GroupTile = true;
    key.GroupNum = number;
    key.Answered = time > 0;
    key.AnswerTime = time;
    return key;
}

// The keys' labels after sorting them as the wall does.
QStringList Sorted(std::vector<TWallTileKey> keys, int order, bool running, bool individual = true) {
    const QCollator collator = Collator();
    // The comparison is three-way, and only a negative result counts as "before", which gives the
    // sort the strict order it needs. Keys that compare equal keep their input order.
    std::stable_sort(keys.begin(), keys.end(), [&](const TWallTileKey& a, const TWallTileKey& b) {
        return CompareWallTiles(a, b, order, running, individual, collator) < 0;
    });
    // Groups are labelled by number and students by the text they sort by, so the student with an
    // empty number appears as "42".
    QStringList out;
    for (const TWallTileKey& key : keys)
        out << (key.GroupTile ? QString::number(key.GroupNum) : WallSortText(key));
    return out;
}

} // namespace

TEST(WallRulesTest, Orders) {
    std::vector<TWallTileKey> groups;
    // Pushed from 12 down to 1, so that an order left untouched cannot pass.
    for (int g = 12; g >= 1; --g)
        groups.push_back(Group(g));
    // s2 answered first, s10 second with the higher score, s3 never; s1 and s3 online.
    const std::vector<TWallTileKey> students = {Student("s3", true), Student("s10", false, 2.0, 5),
                                                Student("s2", false, 1.0, 3), Student("s1", true),
                                                Student("", false, 0, 0, 42)};
    // The student cases share one list, so their results differ only through order, running and
    // individual. By number, "s10" comes before "s2" because '1' sorts before '2' as text. By
    // time, s2 (1.0) precedes s10 (2.0), and the three without an answer follow by number. By
    // score, s10 (5) passes s2 (3).
    const struct {
        const char* name;
        std::vector<TWallTileKey> keys;
        int order;
        // The two correct-first cases differ in this alone: scores decide only when it is false.
        bool running;
        // The two sign-in cases differ in this alone: when it is false, being online moves nobody
        // forward.
        bool individual;
        QStringList expected;
    } cases[] = {
        {"groups by number: the blank keeps 1..9 before 10",
         groups,
         woNumber,
         true,
         false,
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}},
        {"by number: text order, an empty number sorts by its id",
         students,
         woNumber,
         true,
         true,
         {"42", "s1", "s10", "s2", "s3"}},
        {"online first, each part by number",
         students,
         woSignIn,
         true,
         true,
         {"s1", "s3", "42", "s10", "s2"}},
        {"grouped act: sign-in order is the number order",
         students,
         woSignIn,
         true,
         false,
         {"42", "s1", "s10", "s2", "s3"}},
        {"answer time: answered first, earliest first, the rest by number",
         students,
         woAnswerTime,
         false,
         true,
         {"s2", "s10", "42", "s1", "s3"}},
        {"correct first while running: still by time",
         students,
         woCorrectFirst,
         true,
         true,
         {"s2", "s10", "42", "s1", "s3"}},
        {"correct first after the end: higher score first",
         students,
         woCorrectFirst,
         false,
         true,
         {"s10", "s2", "42", "s1", "s3"}},
        {"groups by answer time",
         {Group(3, 0), Group(2, 5.0), Group(1, 0), Group(4, 4.0)},
         woAnswerTime,
         true,
         false,
         {"4", "2", "1", "3"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Sorted(c.keys, c.order, c.running, c.individual), c.expected) << c.name;
}

TEST(WallRulesTest, Layouts) {
    // In tile view this size decides the columns: 1000 / 211 gives 4 whole tiles, so 12 tiles take
    // 3 rows and the last stands at (633, 394). A width of 150 holds no whole tile, yet one column
    // remains.
    const QSizeF tile(211, 197);
    const struct {
        const char* name;
        QSizeF area;
        int count;
        bool tileView;
        int columns; // tiles in the first row
        // The top-left corner of the last tile. In the worked example that is index 39, which is
        // column 7 and row 4 counted from 0, so (1050, 480).
        QPointF last;
        // The axes scale independently when stretched: 150 / 211 is about 0.71 and 120 / 197 about
        // 0.61, so a tile does not keep its proportions. Tile view leaves both at 1.
        qreal scaleX, scaleY;
    } cases[] = {
        // 40 tiles in 1200 x 600: 8 columns, 5 rows, cells 150 x 120.
        {"stretch, the worked example",
         {1200, 600},
         40,
         false,
         8,
         {150 * 7, 120 * 4},
         150.0 / 211,
         120.0 / 197},
        {"stretch, one tile fills the area", {1000, 500}, 1, false, 1, {0, 0}, 1000.0 / 211, 500.0 / 197},
        {"tile view: touching tiles, as many as fit", {1000, 500}, 12, true, 4, {211 * 3, 197 * 2}, 1, 1},
        {"tile view narrower than a tile: one column", {150, 500}, 3, true, 1, {0, 197 * 2}, 1, 1},
    };
    for (const auto& c : cases) {
        const TWallLayout layout = AnswerWallLayout(c.area, tile, c.count, c.tileView);
        // Must stop the test on failure, because the lines below index the spots and call back()
        // on them.
        ASSERT_EQ(int(layout.Spots.size()), c.count) << c.name;
        int columns = 0;
        // The first row is every leading spot at y 0. The count is tested first, so a layout with
        // a single row ends the loop without reading past the last spot.
        while (columns < c.count && layout.Spots[std::size_t(columns)].Pos.y() == 0)
            ++columns;
        EXPECT_EQ(columns, c.columns) << c.name;
        EXPECT_NEAR(layout.Spots.back().Pos.x(), c.last.x(), 1e-6) << c.name;
        EXPECT_NEAR(layout.Spots.back().Pos.y(), c.last.y(), 1e-6) << c.name;
        EXPECT_NEAR(layout.Spots.back().ScaleX, c.scaleX, 1e-9) << c.name;
        EXPECT_NEAR(layout.Spots.back().ScaleY, c.scaleY, 1e-9) << c.name;
    }
    // Kept out of the table, whose checks read the last spot and so need at least one tile.
    EXPECT_TRUE(AnswerWallLayout({1200, 600}, tile, 0, false).Spots.empty()) << "no tile, nothing placed";
    // Three rows of 197 make 591, more than the area's 500. The width stays the area's 1000, not
    // the 844 that four tiles cover.
    EXPECT_EQ(AnswerWallLayout({1000, 500}, tile, 12, true).Content, QSizeF(1000, 591)) << "it scrolls";
}

TEST(WallRulesTest, Counters) {
    // Five of the arguments are neighbouring ints, which the compiler cannot tell apart, so their
    // order here must stay that of the struct's fields.
    auto count = [](bool groups, TWallCount::TKind kind, int submitted, int incomplete, int signedIn,
                    int roster, int groupCount) {
        return TWallCount{groups, kind, submitted, incomplete, signedIn, roster, groupCount};
    };
    // Blanks count in these texts. Padding to three places follows a separating blank, so 5 has
    // three blanks before it and 100 has one. A paper's submitted figure is not padded, and it
    // includes the incomplete ones: 7 + 3 gives 10, with the 3 in brackets only when it is not
    // zero. Groups are totalled by groupCount (8), not by the roster (40).
    const struct {
        const char* name;
        TWallCount count;
        // Without a value there is no new text to show, which is different from an empty text.
        std::optional<QString> text;
    } cases[] = {
        {"students: padded with blanks, never zeros", count(false, TWallCount::Open, 5, 0, 12, 40, 0),
         QStringLiteral("提交:   5  签到:  12  总计:  40")},
        {"choice, all three digits", count(false, TWallCount::Choice, 100, 0, 100, 120, 0),
         QStringLiteral("提交: 100  签到: 100  总计: 120")},
        {"groups: plain numbers", count(true, TWallCount::Open, 3, 0, 12, 40, 8),
         QStringLiteral("提交: 3  总计: 8")},
        {"groups of a content without answers", count(true, TWallCount::Other, 9, 0, 0, 40, 4),
         QStringLiteral("提交: 0  总计: 4")},
        {"paper, some incomplete", count(false, TWallCount::Paper, 7, 3, 12, 40, 0),
         QStringLiteral("提交: 10(3未完成)  签到:  12  总计:  40")},
        {"paper, all complete", count(false, TWallCount::Paper, 10, 0, 12, 40, 0),
         QStringLiteral("提交: 10  签到:  12  总计:  40")},
        {"students of another content: the label keeps its text",
         count(false, TWallCount::Other, 1, 0, 2, 3, 0), std::nullopt},
    };
    // Compares the optionals themselves, so a case expecting no text fails if any text comes back,
    // even an empty one.
    for (const auto& c : cases)
        EXPECT_EQ(WallCounterText(c.count), c.text) << c.name;
}
