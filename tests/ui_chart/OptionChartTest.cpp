// The option statistics chart offscreen: the counts of the students' choices, the option
// tiles and their cells, the two views as the series hold them and as grab() shows them,
// the window state the handheld reads, and a question that goes away under the open chart.
#include "ChartFixture.h"

#include "FormRegistry.h"
#include "TLessonBiz.pb.h"
#include "forms/wall/OptionStatistics.h"
#include "forms/wall/TOptionChartForm.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QPieSeries>
#include <QPieSlice>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedBarSeries>
#include <QValueAxis>

#include <cmath>

using OptionChartTest = ChartFixture;

namespace {

// The vector is sized before counting because its length decides how many options get a bar;
// characters of a choice beyond it add none.
TOptionCounts Count(const std::vector<QString>& choices, int options, const QString& corrects) {
    TOptionCounts counts;
    counts.options.assign(std::size_t(options), 0);
    for (const QString& choice : choices)
        CountChoice(counts, choice, corrects);
    return counts;
}

// The bars' values, option A first: each set's own category.
std::vector<int> Bars(const TOptionChartForm& form) {
    std::vector<int> values;
    const QList<QBarSet*> sets = form.Series1->barSets();
    // Each set has a slot for each category, but option i's count stands in set i at category i,
    // so this walks the diagonal.
    for (qsizetype i = 0; i < sets.size(); ++i)
        values.push_back(int(sets[i]->at(i)));
    return values;
}

// Asks through FillWinStat, the same report the handheld gets: 1 stands for the bars, 2 for the
// pie.
qint32 CountType(const TOptionChartForm& form) {
    omx3::PiePb pb;
    form.FillWinStat(pb);
    return pb.counttype();
}

// The chart as drawn, and where a value of the bars lands in it.
struct TDrawn {
    // Pending events are processed first so that layout and series changes are in the picture. The
    // image is a snapshot: after switching the view, build a new TDrawn.
    explicit TDrawn(TOptionChartForm& form) : view(form.OptionChart) {
        QCoreApplication::processEvents();
        image = view->grab().toImage();
    }
    // mapToPosition needs a series to know which axes apply, and this relies on the bars being the
    // chart's first series. Its result is relative to the chart, so the chart's own position is
    // added to reach image pixels.
    QPointF At(int category, qreal value) const {
        auto* bars = view->chart()->series().at(0);
        return view->chart()->pos() + view->chart()->mapToPosition(QPointF(category, value), bars);
    }
    // Pixels of that colour straight up from the axis at the category's centre.
    int BarHeight(int category, QRgb colour) const {
        // Counting starts two pixels above the base to step over the axis line and ends at the
        // first pixel of another colour. A bar therefore measures about one pixel short, and an
        // option without answers gives 0.
        const QPointF base = At(category, 0);
        int height = 0;
        for (int y = int(base.y()) - 2; y > 0 && Near(image.pixel(int(base.x()), y), colour, 8); --y)
            ++height;
        return height;
    }
    // The area is clipped to the image so that pixel() is never asked for a point outside it. The
    // tolerance of 8 leaves out most blended edge pixels.
    int CountIn(QRectF area, QRgb colour) const {
        int n = 0;
        const QRect r = area.toRect() & image.rect();
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += Near(image.pixel(x, y), colour, 8) ? 1 : 0;
        return n;
    }

    // Borrowed from the form, so a TDrawn must not be used after its form is gone.
    QChartView* view;
    QImage image;
};

} // namespace

// The expected values are the bars, then the wrong answers, then the right ones. An answer is
// right only if its chosen options match the correct flags exactly: "1100" against "0100" raises
// bars A and B but counts as wrong. In "x1y0" only B is chosen, so it is right, and flags missing
// at the end count as not chosen.
TEST(OptionCountsTest, EachAnswerCountsOnceByItsFlags) {
    const QString corrects = QStringLiteral("0100");
    const struct {
        const char* name;
        std::vector<QString> choices;
        TOptionCounts expected;
    } cases[] = {
        {"the usual three",
         {QStringLiteral("0100"), QStringLiteral("0100"), QStringLiteral("1100")},
         {{1, 3, 0, 0}, 1, 2}},
        {"no answers", {}, {{0, 0, 0, 0}, 0, 0}},
        {"\"0\" counts nowhere", {QStringLiteral("0")}, {{0, 0, 0, 0}, 0, 0}},
        {"no option chosen: no bar, neither slice", {QStringLiteral("0000")}, {{0, 0, 0, 0}, 0, 0}},
        {"32 characters are malformed", {QString(32, u'1')}, {{0, 0, 0, 0}, 0, 0}},
        {"31 characters: bars of the options there are", {QString(31, u'1')}, {{1, 1, 1, 1}, 1, 0}},
        {"other characters are not chosen",
         {QStringLiteral("x1y0"), QStringLiteral("2100")},
         {{0, 2, 0, 0}, 0, 2}},
        {"shorter than the options", {QStringLiteral("01")}, {{0, 1, 0, 0}, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Count(c.choices, 4, corrects), c.expected);
    }
    // Percentages are cut, not rounded: 2 of 3 is 66.7 and shows as 66. The two labels therefore
    // need not add up to 100.
    EXPECT_EQ(WrongSliceLabel(1, 3), QStringLiteral("错误[33%]"));
    EXPECT_EQ(RightSliceLabel(2, 3), QStringLiteral("正确[66%]"));
}

// Tiles shrink in proportion, are cut to whole pixels and only then raised to at least 64 x 44.
// The rows fit an area bound of about 10000: 400 x 44 is 17600, a factor of about 0.754, which
// gives 301 x 33 and then 301 x 44. The raised cell may thus exceed the area bound again. For 640
// x 64 the width bound asks for 0.5 but the area for about 0.494, and the smaller factor wins.
TEST(OptionCellTest, LargeTilesScaleDownIntoTheirBounds) {
    const struct {
        double widest, tallest;
        QSize cell;
    } cases[] = {
        {824, 604, {116, 85}}, // pictures of 800 x 600
        {400, 44, {301, 44}},  // a text of 392: its height 33 raised to 44
        {100, 44, {100, 44}},  // fits as it is
        {30, 20, {64, 44}},    // raised to the least cell
        {320, 30, {320, 44}},  // at the width bound, within the area
        {640, 64, {316, 44}},  // twice the width bound, but the area bound scales more
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.widest << " x " << c.tallest);
        EXPECT_EQ(OptionCellSize(c.widest, c.tallest), c.cell);
    }
}

// Follows one open chart from no answers through two refreshes. Student 3's "0" counts nowhere, so
// the pie is shared by three answers, one wrong and two right, although four students have a
// choice recorded.
TEST_F(OptionChartTest, BarsAndPieFollowTheAnswers) {
    TAct* act = AddChoice(4, true, 5, QStringLiteral("0100"));
    auto* form = OpenOptionChart(nullptr, act);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(OptionChartForm.data(), form);
    EXPECT_EQ(Bars(*form), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(
        static_cast<QBarCategoryAxis*>(form->OptionChart->chart()->axes(Qt::Horizontal).at(0))->categories(),
        (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")}));
    auto* values = static_cast<QValueAxis*>(form->OptionChart->chart()->axes(Qt::Vertical).at(0));
    EXPECT_EQ(values->max(), 1) << "0..1 while every count is 0";
    EXPECT_EQ(form->Series2->sum(), 0) << "an empty pie";

    Choose(act, 0, QStringLiteral("0100"));
    Choose(act, 1, QStringLiteral("0100"));
    Choose(act, 2, QStringLiteral("1100"));
    Choose(act, 3, QStringLiteral("0"));
    // Choose only changes the model; the open chart shows nothing new until Refresh counts again.
    form->Refresh();
    EXPECT_EQ(Bars(*form), (std::vector<int>{1, 3, 0, 0}));
    EXPECT_EQ(values->min(), 0);
    EXPECT_EQ(values->max(), 3);
    EXPECT_EQ(values->labelFormat(), QStringLiteral("%d"));
    // These pointers are used again after the next Refresh, which is valid only because Refresh
    // updates the slices in place.
    const QList<QPieSlice*> slices = form->Series2->slices();
    ASSERT_EQ(slices.size(), 2);
    EXPECT_EQ(slices[0]->value(), 1);
    EXPECT_EQ(slices[0]->label(), QStringLiteral("错误[33%]"));
    EXPECT_EQ(slices[1]->value(), 2);
    EXPECT_EQ(slices[1]->label(), QStringLiteral("正确[66%]"));
    // A changed choice moves its count; the sets and slices stay the same objects.
    const QList<QBarSet*> sets = form->Series1->barSets();
    // Student 2 goes from "1100" to "0011": A and B lose one each, C and D gain one each. The
    // answer is still wrong, so the pie keeps its 33 %.
    Choose(act, 2, QStringLiteral("0011"));
    form->Refresh();
    EXPECT_EQ(Bars(*form), (std::vector<int>{0, 2, 1, 1}));
    EXPECT_EQ(form->Series1->barSets(), sets);
    EXPECT_EQ(form->Series2->slices(), slices);
    EXPECT_EQ(slices[0]->label(), QStringLiteral("错误[33%]"));
    delete form;
    EXPECT_TRUE(OptionChartForm.isNull());
}

// There are twelve colours, so option 13 starts again with the first. The letter prefix on the
// tiles also stops after twelve, at "L. ", while the bars go on to M and N.
TEST_F(OptionChartTest, FourteenOptionsTakeTheFirstColoursAgainAndTilesWithoutPrefix) {
    TAct* act = AddChoice(14);
    AddTextOptions(act, 14);
    std::unique_ptr<TOptionChartForm> form(OpenOptionChart(nullptr, act));
    ASSERT_NE(form, nullptr);
    const QList<QBarSet*> sets = form->Series1->barSets();
    ASSERT_EQ(sets.size(), 14);
    EXPECT_EQ(sets[12]->label(), QStringLiteral("M"));
    EXPECT_EQ(sets[13]->label(), QStringLiteral("N"));
    EXPECT_EQ(sets[12]->color(), sets[0]->color());
    EXPECT_EQ(sets[13]->color(), sets[1]->color());
    EXPECT_EQ(sets[0]->color(), QColor(Qt::red));
    EXPECT_EQ(sets[11]->color(), QColor::fromRgba(0xFF770077));
    QStringList tiles;
    // The checks below go by index, so they rely on findChildren returning the labels in option
    // order.
    for (const QLabel* label : form->OptionLayout->findChildren<QLabel*>())
        tiles << label->text();
    ASSERT_EQ(tiles.size(), 14);
    EXPECT_EQ(tiles[0], QStringLiteral("A. 选项1"));
    EXPECT_EQ(tiles[11], QStringLiteral("L. 选项12"));
    EXPECT_EQ(tiles[12], QStringLiteral("选项13"));
    EXPECT_EQ(tiles[13], QStringLiteral("选项14"));
}

// Two cells of 85 take 170 of the layout's 193, and a third would need 255. Tiles therefore run
// down the first column, and the third begins the next one at x 116.
TEST_F(OptionChartTest, PictureOptionsFillColumnsInScaledCells) {
    TAct* act = AddChoice(4);
    AddPictureOptions(act, 4, {800, 600});
    std::unique_ptr<TOptionChartForm> form(OpenOptionChart(nullptr, act));
    ASSERT_NE(form, nullptr);
    QCoreApplication::processEvents();
    // Only direct children are tiles; a recursive search would also return the labels inside them.
    const QList<QWidget*> tiles =
        form->OptionLayout->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(tiles.size(), 4);
    // Cells of 116 x 85 in a layout 193 high: two to a column, then the next column.
    EXPECT_EQ(form->OptionLayout->height(), 193);
    EXPECT_EQ(tiles[0]->geometry(), QRect(0, 0, 116, 85));
    EXPECT_EQ(tiles[1]->geometry(), QRect(0, 85, 116, 85));
    EXPECT_EQ(tiles[2]->geometry(), QRect(116, 0, 116, 85));
    EXPECT_EQ(tiles[3]->findChild<QLabel*>()->text(), QStringLiteral("D. "));
}

// The markup has to appear literally, script tag included, in a read-only plain text box, so the
// page is neither rendered nor run. The checks use isVisibleTo, which answers for the widget
// within its form and does not depend on the form itself being on screen.
TEST_F(OptionChartTest, AWebPageStemShowsAsItsText) {
    TAct* act = AddChoice(2);
    const QString page = QStringLiteral("<p onclick=\"x()\">题干</p><script>alert(1)</script>");
    {
        TModelLock lock;
        Question(act)->dataResource->SetData(omx3::MT_H5, page, QString());
    }
    std::unique_ptr<TOptionChartForm> form(OpenOptionChart(nullptr, act));
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->ContentMemo->isVisibleTo(form.get()));
    EXPECT_TRUE(form->ContentMemo->isReadOnly());
    EXPECT_EQ(form->ContentMemo->toPlainText(), page);
    EXPECT_FALSE(form->FileImg->isVisibleTo(form.get()));
    // AddChoice sets the number of options but creates no option items, so there are no tiles to
    // show.
    EXPECT_FALSE(form->OptionLayout->isVisibleTo(form.get())) << "no option items";
}

// The constructor refuses a question of another type by throwing, and OpenOptionChart turns that,
// as well as a null act, into a null result. Neither may leave a half-built dialog or a set global
// pointer behind.
TEST_F(OptionChartTest, WithoutAChoiceQuestionNoDialogRemains) {
    TAct* reply = AddAct(omx3::REPLY_QUESTION);
    const auto dialogs = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            n += qobject_cast<TOptionChartForm*>(w) ? 1 : 0;
        return n;
    };
    const int before = dialogs();
    EXPECT_THROW(TOptionChartForm(nullptr, reply), std::runtime_error);
    EXPECT_EQ(OpenOptionChart(nullptr, reply), nullptr);
    EXPECT_EQ(OpenOptionChart(nullptr, nullptr), nullptr);
    // Dialogs given to deleteLater would still be counted, so their deferred deletions are carried
    // out first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(dialogs(), before);
    EXPECT_TRUE(OptionChartForm.isNull());
}

// The pie view is entered by calling CorrectBtnClick directly, because click() on a disabled
// button does nothing and the button is disabled for a score of 0. The handheld can still reach
// the pie in that case.
TEST_F(OptionChartTest, TheTwoViewsAreExclusiveAndReportedAsCountType) {
    const struct {
        const char* name;
        qint32 score;
        bool correctEnabled;
    } cases[] = {{"scored", 5, true}, {"score 0", 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TAct* act = AddChoice(4, false, c.score, QStringLiteral("0100"));
        Choose(act, 0, QStringLiteral("0100"));
        std::unique_ptr<TOptionChartForm> form(OpenOptionChart(nullptr, act));
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->CorrectBtn->isEnabled(), c.correctEnabled);
        EXPECT_EQ(CountType(*form), 1);
        EXPECT_TRUE(form->Series1->isVisible());
        EXPECT_FALSE(form->Series2->isVisible());
        // The handheld's press: the pie, also for a score of 0, where it stays empty.
        form->CorrectBtnClick();
        EXPECT_EQ(CountType(*form), 2);
        EXPECT_FALSE(form->CntBtn->isChecked());
        EXPECT_TRUE(form->CorrectBtn->isChecked());
        EXPECT_FALSE(form->Series1->isVisible());
        EXPECT_TRUE(form->Series2->isVisible());
        for (QAbstractAxis* axis : form->OptionChart->chart()->axes())
            EXPECT_FALSE(axis->isVisible());
        // The one recorded answer is right, so a scored question has a single right slice of 1;
        // with a score of 0 nothing is put into the pie.
        EXPECT_EQ(form->Series2->sum(), c.score > 0 ? 1 : 0);
        form->CntBtn->click();
        EXPECT_EQ(CountType(*form), 1);
        EXPECT_FALSE(form->CorrectBtn->isChecked());
        for (QAbstractAxis* axis : form->OptionChart->chart()->axes())
            EXPECT_TRUE(axis->isVisible());
    }
}

// The three choices give A 1, B 3, C 2 and D 0. Only "0100" matches the correct flags exactly, so
// two answers are wrong and one is right.
TEST_F(OptionChartTest, TheDrawnBarsAndPieMatchTheCounts) {
    TAct* act = AddChoice(4, true, 5, QStringLiteral("0100"));
    Choose(act, 0, QStringLiteral("1110"));
    Choose(act, 1, QStringLiteral("0110"));
    Choose(act, 2, QStringLiteral("0100"));
    std::unique_ptr<TOptionChartForm> form(OpenOptionChart(nullptr, act));
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(Bars(*form), (std::vector<int>{1, 3, 2, 0}));

    const TDrawn bars(*form);
    const QRgb colours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
    const int counts[] = {1, 3, 2, 0};
    // Bar A has a count of 1, so its height is the unit for the others. The least height of 20
    // keeps the tolerance of 3 pixels below small against one answer.
    const int unit = bars.BarHeight(0, colours[0]);
    ASSERT_GT(unit, 20) << "bar A drawn in its colour";
    for (int i = 1; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The tolerance absorbs the missing pixel of each measurement: with a true unit of 100, A
        // measures 99 and B 299, while 3 * 99 is 297.
        EXPECT_NEAR(bars.BarHeight(i, colours[i]), counts[i] * unit, 3);
    }
    // The pie: wrong (red) two answers to right (green) one.
    form->CorrectBtnClick();
    const TDrawn pie(*form);
    const QRectF plot = form->OptionChart->chart()->plotArea();
    const int red = pie.CountIn(plot, 0xFFFF0000);
    const int green = pie.CountIn(plot, 0xFF00FF00);
    ASSERT_GT(green, 500);
    // The ratio of the areas does not depend on the size of the pie; the margin allows for edge
    // pixels that match neither colour.
    EXPECT_NEAR(double(red) / green, 2.0, 0.15);
    // Red and green also belong to bars A and B, so only the blue of bar C can show that bars are
    // still drawn.
    EXPECT_EQ(pie.CountIn(plot, 0xFF0000FF), 0) << "no bar in the pie view";
}

// The chart outlives its question here. Refresh must notice that and keep its last counts instead
// of following a dangling pointer, and switching the view must still work from what the form
// itself holds.
TEST_F(OptionChartTest, AQuestionGoneUnderTheOpenChartIsNotRead) {
    TAct* act = AddChoice(4);
    Choose(act, 0, QStringLiteral("1000"));
    std::unique_ptr<TOptionChartForm> form(OpenOptionChart(nullptr, act));
    ASSERT_NE(form, nullptr);
    {
        TModelLock lock;
        CurrentLesson = nullptr;
        lesson.reset();
    }
    form->Refresh();
    EXPECT_EQ(Bars(*form), (std::vector<int>{1, 0, 0, 0})) << "what it last counted";
    form->CorrectBtnClick();
    EXPECT_EQ(CountType(*form), 2);
}
