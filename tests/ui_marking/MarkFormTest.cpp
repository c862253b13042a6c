// The marking dialogs on real widgets offscreen: what the peer marking dialog shows when it is
// built, how it lays out its tiles, the teacher scoring dialog's scores and tiles, the group
// score chart's sums, and the bars' colours as drawn.
#include "MarkingFixture.h"

#include <QValueAxis>

namespace {

// Adds nothing to TMarkingTest; it only gives the tests that need a lesson and widgets their own
// suite name. The plain TEST cases in between check pure calculations and do without the fixture.
class MarkFormTest : public TMarkingTest {};

// The expected rectangles fit equal cells inside a margin of 2, each tile 4 smaller than its cell.
// For 5 tiles the grid is 3 by 3: a cell is (998 - 2) / 3 = 332 wide and (549 - 29 - 2) / 3 = 172
// high, rounded down, so index 4 in the middle starts at 2 + 332 = 334 and 2 + 172 = 174 and
// measures 328 x 168.
TEST(MarkTileLayout, AnswerGridOverTheTabControl) {
    // A tab control of 998 x 549 with a header of 29.
    const struct {
        int n, index;
        QRect tile;
    } cases[] = {
        {1, 0, {2, 2, 992, 514}},
        {2, 1, {500, 2, 494, 255}},
        {5, 4, {334, 174, 328, 168}},
        {10, 5, {251, 131, 245, 125}},
        {16, 15, {749, 389, 245, 125}},
        // Beyond 16 the cells keep the size for four rows; the fifth row lies below the tab.
        {17, 16, {2, 518, 245, 125}},
    };
    // The header height is passed in as a number, so these cases don't depend on the style's real
    // tab bar.
    for (const auto& c : cases)
        EXPECT_EQ(AnswerTileRect(c.index, c.n, {998, 549}, 29), c.tile) << c.n;
}

TEST(MarkTileLayout, StudentTilesFillRows) {
    const QSize tile(211, 76);
    // Four tiles of 211 take 844 of the 994 and a fifth would need 1055, so index 4 opens the
    // second row and index 7 ends it at 3 * 211 = 633.
    EXPECT_EQ(StudentTileSpot(4, tile, 994), QPoint(0, 76));
    EXPECT_EQ(StudentTileSpot(7, tile, 994), QPoint(633, 76));
    // A box narrower than a tile: one column, nothing on top of another.
    EXPECT_EQ(StudentTileSpot(3, tile, 150), QPoint(0, 228));
    // With the teacher dialog's tile size, the 10 spare pixels must neither push the fourth tile
    // down nor be spread between the tiles.
    EXPECT_EQ(StudentTileSpot(3, QSize(156, 94), 4 * 156 + 10), QPoint(3 * 156, 0));
}

TEST_F(MarkFormTest, PickedModeAsBuilt) {
    Lesson(35, 30);
    // Created before the dialog so that no close notice can be missed; its count is read at the
    // end of the test.
    TFormClosedCounter closed(form.get());
    // Only s3 and s1 are picked for marking, yet the dialog must show a tile for each of the 35
    // students, because the tiles stand for the class that marks.
    QPointer<TMarkForm> dialog = Picked({3, 1});
    EXPECT_EQ(MarkForm.data(), dialog.data());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("打分"));
    EXPECT_EQ(dialog->CounterLabel->text(), QStringLiteral("提交:   0  签到:  30  总计:  35"));
    EXPECT_EQ(dialog->RunBtn->text(), QStringLiteral("开始"));
    ASSERT_EQ(dialog->StudentFrames().size(), 35u);
    {
        // The roster and MarkFormState belong to the shared model, so they are read under the
        // lock. The block ends before the event loop runs again.
        TModelLock lock;
        // Roster order is the numbers' order: s1, s10, s11 ...
        auto it = Students->begin();
        for (int i = 0; i < 35; ++i, ++it) {
            EXPECT_EQ(dialog->StudentFrames()[std::size_t(i)]->objectName(),
                      QStringLiteral("StudentFrame_%1").arg(i));
            // Compares pointers: the tile must refer to the roster's own student, not to one that
            // merely has equal data.
            EXPECT_EQ(dialog->StudentFrames()[std::size_t(i)]->Student(), it->second);
        }
        EXPECT_TRUE(MarkFormState.open);
        EXPECT_FALSE(MarkFormState.started);
    }
    // Before the start there is nothing to look at, so all three tabs are hidden until RunBtnClick
    // below.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(dialog->MainTc->isTabVisible(i)) << i;
    EXPECT_TRUE(dialog->RunBtn->isEnabled());
    EXPECT_TRUE(dialog->MaxScoreBox->isEnabled());
    EXPECT_EQ(dialog->MaxScoreBox->value(), 5);
    EXPECT_EQ(dialog->MaxScoreBox->maximum(), 99);
    EXPECT_TRUE(dialog->AnswerFrames().empty());

    // A box 994 wide: four tiles a row.
    QScrollArea* box = dialog->MarkSbox;
    dialog->RunBtnClick(); // the tiles' tab shows
    dialog->MainTc->setCurrentIndex(1);
    // The test needs an exact viewport, so the difference between the box's width and its
    // viewport's is added to the wanted 994.
    box->setFixedWidth(994 + box->width() - box->viewport()->width());
    // The resize reaches the viewport and the tiles through the event loop; reading positions
    // before that would give the old layout.
    ASSERT_TRUE(ProcessUntil([&] { return box->viewport()->width() == 994; }, 5000));
    EXPECT_EQ(dialog->StudentFrames()[4]->pos(), QPoint(0, 76));
    EXPECT_EQ(dialog->StudentFrames()[7]->pos(), QPoint(633, 76));
    EXPECT_EQ(dialog->StudentFrames()[7]->size(), QSize(211, 76));
    // Narrower than a tile: one column.
    box->setFixedWidth(150);
    ASSERT_TRUE(ProcessUntil([&] { return box->viewport()->width() < 211; }, 5000));
    for (int i : {0, 1, 34})
        EXPECT_EQ(dialog->StudentFrames()[std::size_t(i)]->pos(), QPoint(0, 76 * i)) << i;

    // Deleted directly rather than closed, and checked at once: the global pointer and the open
    // flag must be cleared by the time the delete returns.
    delete dialog.data();
    EXPECT_TRUE(MarkForm.isNull());
    {
        TModelLock lock;
        EXPECT_FALSE(MarkFormState.open);
    }
    ASSERT_TRUE(ProcessUntil([&] { return closed.count > 0; }, 5000));
    // Runs the event loop for another 200 ms, so that a second close notice would arrive and spoil
    // the count of 1.
    ProcessUntil([] { return false; }, 200);
    EXPECT_EQ(closed.count, 1);
}

TEST_F(MarkFormTest, AnswerModeByActivity) {
    Lesson(8, 8);
    Groups(3);
    const struct {
        const char* what;
        // Handed to Question as the activity's group mode. 1 gives one answer tile per group, here
        // 3; 2 gives one per student, here 8; 0 gives no answer tiles at all.
        qint32 groupMode;
        bool tabs;
        int answerTiles;
        bool groupTiles;
    } cases[] = {
        {"group activity", 1, true, 3, true},
        {"no groups", 0, false, 0, false},
        {"answers per group, no group work: student tiles", 2, true, 8, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TAct* act = Question(c.groupMode, 10);
        TFormClosedCounter closed(form.get());
        QPointer<TMarkForm> dialog = CreateInSlot<TMarkForm>(MarkForm, nullptr, Content(act));
        dialog->show();
        EXPECT_EQ(dialog->MainTc->isTabVisible(0), c.tabs);
        EXPECT_TRUE(dialog->MainTc->isTabVisible(1));
        EXPECT_EQ(dialog->MainTc->isTabVisible(2), c.tabs);
        EXPECT_EQ(dialog->MainTc->currentIndex(), 1);
        EXPECT_FALSE(dialog->RunBtn->isEnabled() || dialog->MaxScoreBox->isEnabled());
        // The activity's maximum of 10 is taken over only when its answers are marked; otherwise
        // the box keeps 5, the same value as with picked students.
        EXPECT_EQ(dialog->MaxScoreBox->value(), c.tabs ? 10 : 5);
        if (c.tabs) {
            EXPECT_EQ(dialog->MarkChart->ValueAxis()->min(), 0);
            EXPECT_EQ(dialog->MarkChart->ValueAxis()->max(), 10);
        }
        ASSERT_EQ(int(dialog->AnswerFrames().size()), c.answerTiles);
        dialog->MainTc->setCurrentIndex(0);
        ProcessUntil([] { return false; }, 100);
        const int n = int(dialog->AnswerFrames().size());
        // The loop does nothing for the case without answer tiles. For the others it compares with
        // AnswerTileRect at the real tab size, so the layout is checked whatever the style's tab
        // bar height.
        for (int i = 0; i < n; ++i) {
            TAnswerFrame* tile = dialog->AnswerFrames()[std::size_t(i)];
            EXPECT_EQ(tile->objectName(), QStringLiteral("AnswerFrame_%1").arg(i));
            EXPECT_EQ(tile->geometry(),
                      AnswerTileRect(i, n, dialog->MainTc->size(), dialog->MainTc->tabBar()->height()))
                << i;
            TModelLock lock;
            if (c.groupTiles) {
                // Group numbers start at 1, tile indexes at 0.
                EXPECT_EQ(tile->GroupNum(), i + 1);
            }
        }
        {
            TModelLock lock;
            EXPECT_TRUE(MarkFormState.started);
        }
        // The start option must be refused with -2, since the dialog was already started when it
        // was built.
        EXPECT_EQ(dialog->DoWinOpt(2, 7), -2) << "an answers marking runs from the start";
        dialog->close();
        ASSERT_TRUE(ProcessUntil([&] { return dialog.isNull() && closed.count == 1; }, 5000));
    }
}

TEST_F(MarkFormTest, TeacherScoringStoresPositiveScores) {
    Lesson(20);
    std::vector<TStudent*> picked;
    for (int i = 1; i <= 20; ++i)
        picked.push_back(RosterStudent(i));
    QPointer<TTeacherMarkForm> dialog = CreateInSlot<TTeacherMarkForm>(TeacherMarkForm, nullptr, 100, picked);
    dialog->show();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("教师打分"));
    // Four tile widths: five rows of four, in pick order.
    QScrollArea* box = dialog->StudentSbox;
    // 4 * 156 + 20 leaves less than one tile of spare width, so a row holds four: index 5 lands at
    // (156, 94).
    box->setFixedWidth(4 * 156 + 20 + box->width() - box->viewport()->width());
    ASSERT_TRUE(ProcessUntil([&] { return box->viewport()->width() == 4 * 156 + 20; }, 5000));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(dialog->StudentFrames()[std::size_t(i)]->pos(), QPoint(156 * (i % 4), 94 * (i / 4))) << i;

    omx3::TeacherMarkWinPb win;
    dialog->FillWinStat(win);
    EXPECT_EQ(win.max(), 100);
    ASSERT_EQ(win.students_size(), 20);
    // Protobuf indexes start at 0, so students(1) is the second one picked, s2.
    EXPECT_EQ(win.students(1).account(), "s2");
    EXPECT_EQ(win.students(1).name(), "学生2");
    EXPECT_FALSE(win.students(1).has_groupnum() || win.students(1).has_choosed());

    // Tile 1 is s2 and tile 2 is s3. The other tiles are left alone and must store the 100 they
    // were opened with.
    dialog->StudentFrames()[1]->ScoreSBox->setValue(0);
    dialog->StudentFrames()[2]->ScoreSBox->setValue(87);
    dialog->OkBtnClick();
    ASSERT_TRUE(ProcessUntil([&] { return dialog.isNull(); }, 5000));
    TModelLock lock;
    EXPECT_EQ(RosterStudent(1)->lessonScore, 100);
    EXPECT_EQ(RosterStudent(2)->lessonScore, 0) << "a tile at 0 is left out";
    EXPECT_EQ(RosterStudent(3)->lessonScore, 87);
    EXPECT_EQ(RosterStudent(20)->lessonScore, 100);
}

TEST_F(MarkFormTest, GroupScoreChartSumsEndedGroupActivities) {
    Lesson(6);
    Groups(3);
    // Writes an answer and its score straight into the model, so no device and no marking dialog
    // is needed to get a marked activity.
    const auto answer = [](TAct* act, int student, qint32 score) {
        TModelLock lock;
        TAnswer* a = Content(act)->PutChoice(RosterStudent(student), QStringLiteral("1000"));
        a->score = score;
    };
    const auto end = [](TAct* act) {
        TModelLock lock;
        act->Finish();
    };
    // Builds a new chart for each reading and deletes it before returning, so every result shows
    // the model as it is at that moment.
    const auto bars = [] {
        QPointer<TGroupScoreForm> chart = CreateInSlot<TGroupScoreForm>(GroupScoreForm, nullptr);
        QStringList got;
        for (const TScoreBar& bar : chart->MarkChart->Bars())
            got << bar.label + u'=' + TScoreChart::FormatValue(bar.value);
        delete chart.data();
        return got.join(u' ');
    };
    EXPECT_EQ(bars(), QStringLiteral("1=0 2=0 3=0")) << "no group activity has ended";
    TAct* first = Question(1, 5);
    answer(first, 2, 3); // s2 is in group 2
    EXPECT_EQ(bars(), QStringLiteral("1=0 2=0 3=0")) << "a running activity does not count";
    end(first);
    EXPECT_EQ(bars(), QStringLiteral("1=0 2=3 3=0"));
    // Group 2 gets 3 + 4 = 7 over both activities and group 3 gets 5 from this one alone.
    TAct* second = Question(2, 5);
    answer(second, 2, 4);
    answer(second, 3, 5);
    end(second);
    TAct* plain = Question(0, 5);
    // s1 is in group 1, so if the plain activity counted, the first bar would show 5 instead of 0.
    answer(plain, 1, 5);
    end(plain);
    EXPECT_EQ(bars(), QStringLiteral("1=0 2=7 3=5")) << "sums over both, not the plain activity";
    TModelLock lock;
    // The sum is not only drawn: the team in the lesson holds the same 7.
    EXPECT_EQ(CurrentLesson->teams->at(2)->score, 7);
}

TEST_F(MarkFormTest, BarsInTheirColours) {
    Lesson(1);
    // 6 bars stay within the twelve colours; the thirteenth bar has to start again with the first
    // colour.
    for (int n : {6, 13}) {
        TScoreChart chart;
        chart.resize(1200, 600);
        std::vector<TScoreBar> bars;
        // A value of 8 on a range of 0 to 10 makes each bar tall enough for its centre to be a
        // clear spot to sample.
        for (int i = 0; i < n; ++i)
            bars.push_back({QString::number(i + 1), 8});
        chart.SetRange(0, 10);
        chart.SetBars(bars);
        chart.show();
        ProcessUntil([] { return false; }, 100);
        const QImage image = chart.grab().toImage();
        for (int i = 0; i < n; ++i) {
            // The grabbed image is in device pixels while BarCentre gives widget coordinates, so
            // the point is scaled or it would miss the bar on a high-density screen.
            const QPoint at = chart.BarCentre(i) * image.devicePixelRatio();
            EXPECT_EQ(QColor(image.pixel(at)).rgb(), TScoreChart::BarColour(i).rgb())
                << n << " bars, bar " << i;
        }
        EXPECT_EQ(TScoreChart::BarColour(12), TScoreChart::BarColour(0));
    }
}

// At most two decimals are kept and trailing zeros are dropped, which is why 0.004 becomes "0" and
// 99.999 becomes "100". Thousands are grouped with commas.
TEST(MarkFormat, ValuesAsTheChartWritesThem) {
    const struct {
        double value;
        const char* text;
    } cases[] = {{0, "0"},
                 {4, "4"},
                 {2.5, "2.5"},
                 {1234.567, "1,234.57"},
                 {1000000, "1,000,000"},
                 {-1234.5, "-1,234.5"},
                 {0.004, "0"},
                 {99.999, "100"}};
    for (const auto& c : cases)
        EXPECT_EQ(TScoreChart::FormatValue(c.value), QString::fromUtf8(c.text)) << c.value;
}

// 3.5 goes up to 4 but 2.5 goes down to 2, and -1.5 goes to -2. No marks give 0 instead of a
// division by zero. Three times 2147483647 adds up to 6442450941, so the sum needs more than 32
// bits.
TEST(MarkAverage, HalfGoesToTheEvenNeighbour) {
    const struct {
        std::vector<qint32> marks;
        qint32 average;
    } cases[] = {{{}, 0},        {{3, 4}, 4},    {{2, 3}, 2},
                 {{0, 1}, 0},    {{5}, 5},       {{-1, -2}, -2},
                 {{-3, -4}, -4}, {{1, 2, 2}, 2}, {{2147483647, 2147483647, 2147483647}, 2147483647}};
    for (const auto& c : cases) {
        std::map<int, qint32> marks;
        // The keys are just positions, so that equal marks stay separate entries in the map.
        for (std::size_t i = 0; i < c.marks.size(); ++i)
            marks[int(i)] = c.marks[i];
        EXPECT_EQ(TMarkFormState::RoundedAverage(marks), c.average) << ::testing::PrintToString(c.marks);
    }
}

} // namespace
