// The activity row: selection on the first click, the list's event on every click, and which
// parts of the row count as the row.
#include "TActItemFrame.h"
#include "TilesFixture.h"

using ActItemTest = TilesFixture;

// The two rows are made before the list is shown, and the second sits at y 107: a row 103 high
// plus the margin of 4. Each check therefore runs on settled geometry, and a click at y 100 is
// still inside its row.
TEST_F(ActItemTest, FirstClickSelectsEveryClickReportsToTheList) {
    TActScrollBox list;
    list.resize(340, 400);
    QList<std::pair<QObject*, TActItemFrame*>> events;
    list.OnItemClick = [&](QObject* sender, TActItemFrame* item) { events.append({sender, item}); };
    auto* first = new TActItemFrame(&list);
    auto* second = new TActItemFrame(&list);
    list.show();
    (void)QTest::qWaitForWindowExposed(&list);
    EXPECT_EQ(first->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(second->geometry().topLeft(), QPoint(0, 107)) << "rows stack with a bottom margin of 4";
    EXPECT_EQ(first->width(), list.viewport()->width());
    EXPECT_EQ(first->SeqLabel->FontColor(), QColor(0xFF000000u));

    // The number is the running total over both rows, not a count per row. The second click on the
    // first row finds it already selected and must still add an event, which gives 1, 2, 3.
    const struct {
        TActItemFrame* row;
        int clicks; // events so far
    } cases[] = {{first, 1}, {first, 2}, {second, 3}};
    for (const auto& c : cases) {
        ClickAt(c.row, QPoint(5, 100));
        EXPECT_TRUE(c.row->Selected());
        EXPECT_FALSE(c.row->BckRect->isHidden());
        EXPECT_EQ(c.row->SeqLabel->FontColor(), QColor(0xFFFFFFFFu));
        ASSERT_EQ(events.size(), c.clicks);
        // The handler gets the list as its sender and the row only as its second argument.
        EXPECT_EQ(events.last().first, &list);
        EXPECT_EQ(events.last().second, c.row);
    }
    EXPECT_TRUE(first->Selected()) << "selecting another row leaves the first selected";
    EXPECT_TRUE(Near(PixelAt(first, QPoint(100, 18)), 0xFF42CCF1));
}

TEST_F(ActItemTest, PartsOfTheRowAndTheItemsPanel) {
    TActScrollBox list;
    list.resize(340, 300);
    int clicks = 0;
    list.OnItemClick = [&](QObject*, TActItemFrame*) { ++clicks; };
    auto* row = new TActItemFrame(&list);
    row->TitleLabel->SetText(QStringLiteral("第一题"));
    list.show();
    // All cases click the same row, so the callout point has to come last, after earlier clicks
    // have selected the row. The items panel is the one place whose click must not reach the list.
    const struct {
        const char* part;
        QPoint at;
        bool counts;
    } cases[] = {
        {"number", QPoint(10, 16), true},        {"type picture", QPoint(52, 16), true},
        {"title", QPoint(90, 16), true},         {"separator line", QPoint(100, 99), true},
        {"items panel", QPoint(100, 60), false}, {"callout, once shown", QPoint(200, 10), true},
    };
    for (const auto& c : cases) {
        const int before = clicks;
        ClickAt(row, c.at);
        EXPECT_EQ(clicks - before, c.counts ? 1 : 0) << c.part;
    }
}

// The parent here is a plain widget, so there is no list to report to. The click must still select
// the row.
TEST_F(ActItemTest, RowOutsideAListOnlySelects) {
    QWidget owner;
    TActItemFrame row(&owner);
    owner.resize(320, 103);
    ClickAt(&row, QPoint(150, 16));
    EXPECT_TRUE(row.Selected());
}
