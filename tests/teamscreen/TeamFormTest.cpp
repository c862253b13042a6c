// The group-screen mode dialog: what it opens on, its tiles, the pending choice that tabs and
// tiles make with OK and Cancel, and the apply (stop, wait, apply, status push, pushes, close)
// from OK and from the handheld's SetMode.
#include "TeamFormFixture.h"

#include "SharedNames.h"
#include "TLessonBiz.pb.h"
#include "ipc/AddressableWidget.h"

#include <QLabel>
#include <QTimer>

#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

// The blanks inside these captions are part of the text the tests compare, so a change of spacing
// in the dialog fails them.
const QString Ok = QStringLiteral("确    定");
// CancelBtn carries this caption while OK has something to apply and the Close caption otherwise,
// so the tests read the pending state from it as well as from OkBtn.
const QString Cancel = QStringLiteral("取    消");
const QString Close = QStringLiteral("关    闭");

// The last two rows hold the special case: a comparison, or a broadcast of a real group, cannot
// still be running once the mirroring display is closed, so the dialog opens on independent
// display and pushes status 1 by itself. Group broadcast with group 0 mirrors nothing, so {3, 0}
// keeps its tab although the display is closed.
TEST_F(TTeamFormTest, OpensOnTheRunningModeWithNothingPending) {
    const struct {
        const char* what;
        TModeValues running;
        bool windowShown;
        const char* tab;
        std::vector<int> pressed;
        // The modes the dialog pushes merely by opening; empty where it takes the running mode as
        // it stands.
        std::vector<int> statusPushes;
    } cases[] = {
        {"compare 1 and 3", {4, 0, {1, 3}}, true, "多屏对比", {1, 3}, {}},
        {"group broadcast of 2", {3, 2, {}}, true, "小组广播", {2}, {}},
        {"group broadcast of none", {3, 0, {}}, false, "小组广播", {}, {}},
        {"main-screen broadcast", {2, 0, {1}}, false, "主屏广播", {}, {}},
        {"independent display", {1, 2, {1}}, false, "独立显示", {}, {}},
        {"compare, mirroring display closed", {4, 0, {1, 3}}, false, "独立显示", {}, {1}},
        {"group broadcast, mirroring display closed", {3, 2, {}}, false, "独立显示", {}, {1}},
    };
    // Group g gets the address 127.0.0.(g + 1), so groups 1 to 3 stand at .2 to .4, and they stay
    // registered through all the rows.
    for (int g : {1, 2, 3})
        AddTeamScreen(quint32(g), QStringLiteral("127.0.0.%1").arg(g + 1));
    for (const auto& c : cases) {
        // One recorder serves all the rows, so the pushes of the row before must go first. The
        // display state and the mode have to be set before Open, because the dialog chooses its
        // tab from them while opening.
        fake.Clear();
        fake.windowShown = c.windowShown;
        SetTeamMode(c.running.Mode, c.running.SyncNum, c.running.CompareNums);
        QPointer<TTeamForm> form = Open();
        EXPECT_EQ(TeamForm.data(), form.data()) << c.what;
        EXPECT_TRUE(TeamFormExists) << c.what;
        EXPECT_EQ(TabText(form).toStdString(), c.tab) << c.what;
        EXPECT_EQ(PressedTags(form), c.pressed) << c.what;
        EXPECT_FALSE(form->OkBtn->isEnabled()) << c.what;
        EXPECT_EQ(form->CancelBtn->text(), Close) << c.what;
        EXPECT_EQ(fake.StatusModes(), c.statusPushes) << c.what;
        // The tile box belongs to the two modes that pick groups and is hidden under the other two
        // tabs. The std::string makes this a comparison of text; two const char pointers would
        // compare addresses.
        EXPECT_TRUE(form->SubScreenBox->isVisibleTo(form) ==
                    (c.tab == std::string("多屏对比") || c.tab == std::string("小组广播")))
            << c.what;
        // A direct delete takes effect at once, without the event loop, so the global pointer and
        // the flag can be checked on the next lines.
        delete form.data();
        EXPECT_TRUE(TeamForm.isNull()) << c.what;
        EXPECT_FALSE(TeamFormExists) << c.what;
    }
}

// A grouped lesson decides the tiles, and the registered screens count only without one. With 4
// lesson groups and screens 2 and 5 the tags are 1 to 4: group 1 has a tile without a screen, and
// screen 5 has none.
TEST_F(TTeamFormTest, BuildsOneTilePerLessonGroupElsePerGroupScreen) {
    const struct {
        const char* what;
        int lessonGroups; // -1: no lesson
        std::vector<quint32> screens;
        std::vector<int> tags;
    } cases[] = {
        {"no groups, no screens", -1, {}, {}},
        {"screens 2 and 5, no lesson", -1, {2, 5}, {2, 5}},
        {"screens 2 and 5, lesson not grouped", 0, {2, 5}, {2, 5}},
        {"4 lesson groups, screens 2 and 5", 4, {2, 5}, {1, 2, 3, 4}},
        {"7 lesson groups", 7, {}, {1, 2, 3, 4, 5, 6, 7}},
    };
    for (const auto& c : cases) {
        ClearTeamScreens();
        // Screen 2 has an address and screen 5 an empty one, yet both are expected as tiles: a
        // tile does not depend on the screen being connected.
        for (quint32 s : c.screens)
            AddTeamScreen(s, s == 2 ? QStringLiteral("127.0.0.2") : QString());
        // A count of 0 still opens a lesson, but an ungrouped one, which must give the same tiles
        // as no lesson at all.
        if (c.lessonGroups >= 0) OpenLesson(c.lessonGroups);
        QPointer<TTeamForm> form = Open();
        ASSERT_EQ(form->FScreenCount, int(c.tags.size())) << c.what;
        ASSERT_EQ(form->FScreenButtons.size(), c.tags.size()) << c.what;
        for (int k = 0; k < form->FScreenCount; ++k) {
            QPushButton* tile = form->FScreenButtons[std::size_t(k)];
            // The object name counts positions from 1, while tag and caption carry the group
            // number. With screens 2 and 5, SubScreen2 is the tile tagged 5, so code that looks a
            // tile up by name must not take the number for a group.
            EXPECT_EQ(tile, Tile(form, k + 1)) << c.what;
            EXPECT_EQ(tile->text(), QStringLiteral("小组屏 %1").arg(c.tags[std::size_t(k)])) << c.what;
            EXPECT_EQ(tile->property("Tag").toInt(), c.tags[std::size_t(k)]) << c.what;
            // Three tiles to a row, with a gap of 10 both ways: 156 + 10 = 166 across and 44 + 10
            // = 54 down. Tile k = 4 falls in column 1 of row 1, at (166, 54), and the seventh, k =
            // 6, starts a third row at (0, 108).
            EXPECT_EQ(tile->geometry(), QRect((k % 3) * 166, (k / 3) * 54, 156, 44))
                << c.what << " tile " << k;
            EXPECT_TRUE(tile->isCheckable()) << c.what;
            EXPECT_EQ(tile->parentWidget(), form->SubScreenBox) << c.what;
        }
        delete form.data();
        // The dialog goes before the lesson it was built from, and the next row starts without a
        // lesson unless it opens its own.
        EndLesson();
    }
}

// The steps of a row run on one dialog, so each builds on the choice left by the step before.
// Group broadcast holds one group, and a click replaces it; compare holds a set, and a click
// toggles a member. OK follows the difference from the running mode, except that clicking the last
// compared group off disables it too, since an empty comparison cannot be applied.
TEST_F(TTeamFormTest, TabsAndTilesMakeThePendingChoice) {
    for (int g : {1, 2, 3})
        AddTeamScreen(quint32(g), QStringLiteral("127.0.0.%1").arg(g + 1));
    struct TStep {
        const char* tab; // a tab to select first, or null
        int tile;        // a tile (from 1) to click then, or 0
        // The pressed tags and the state of OK expected once both the tab and the click of this
        // step are done.
        std::vector<int> pressed;
        bool ok;
    };
    const struct {
        const char* what;
        TModeValues running;
        std::vector<TStep> steps;
    } cases[] = {
        {"group broadcast: a click moves the choice, a second click keeps it",
         {1, 0, {}},
         {{"SyncItem", 0, {}, true},
          {nullptr, 2, {2}, true},
          {nullptr, 3, {3}, true},
          {nullptr, 3, {3}, true}}},
        {"group broadcast: back to the running group",
         {3, 2, {}},
         {{nullptr, 1, {1}, true}, {nullptr, 2, {2}, false}}},
        {"compare {1, 2}: one off enables OK, both off disables it",
         {4, 0, {1, 2}},
         {{nullptr, 1, {2}, true},
          {nullptr, 2, {}, false},
          {nullptr, 3, {3}, true},
          {nullptr, 1, {1, 3}, true}}},
        {"compare: the same set again",
         {4, 0, {1, 2}},
         {{nullptr, 3, {1, 2, 3}, true}, {nullptr, 3, {1, 2}, false}}},
        {"tiles do nothing in main-screen broadcast",
         {1, 0, {}},
         {{"MainItem", 0, {}, true}, {nullptr, 1, {}, true}}},
        {"the tiles follow the tab: compare's choice shows again under its tab",
         {4, 0, {1, 2}},
         {{"SyncItem", 0, {}, true}, {"CompareItem", 0, {1, 2}, false}}},
    };
    for (const auto& c : cases) {
        SetTeamMode(c.running.Mode, c.running.SyncNum, c.running.CompareNums);
        QPointer<TTeamForm> form = Open();
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const TStep& s = c.steps[i];
            if (s.tab) {
                SelectTab(form, s.tab);
                // There is a single tile box, which moves to the page of the selected tab. The
                // main-screen page does not take it, so after MainItem it is still expected on the
                // compare page.
                EXPECT_EQ(form->SubScreenBox->parentWidget()->objectName(),
                          QString::fromLatin1(std::string_view(s.tab) == "MainItem" ? "CompareItem" : s.tab))
                    << c.what << " step " << i;
            }
            // click() does not ask whether a button is visible, so the MainItem row reaches a tile
            // whose page is not showing and proves that the choice ignores it.
            if (s.tile) Tile(form, s.tile)->click();
            EXPECT_EQ(PressedTags(form), s.pressed) << c.what << " step " << i;
            EXPECT_EQ(form->OkBtn->isEnabled(), s.ok) << c.what << " step " << i;
            EXPECT_EQ(form->CancelBtn->text(), s.ok ? Cancel : Close) << c.what << " step " << i;
        }
        // The choice lives in the dialog until OK: the shared mode must still equal the running
        // one in mode, group and compared set.
        EXPECT_EQ(TeamMode(), c.running) << c.what << ": nothing applied";
        delete form.data();
    }
}

// The button has two meanings. With a choice pending it goes back to the running mode, tab and
// tiles included, and leaves the dialog open; with nothing pending it closes.
TEST_F(TTeamFormTest, CancelFirstDropsThePendingChoiceThenCloses) {
    SetTeamMode(4, 0, {1});
    AddTeamScreen(1, QStringLiteral("127.0.0.2"));
    QPointer<TTeamForm> form = Open();
    SelectTab(form, "MainItem");
    ASSERT_TRUE(form->OkBtn->isEnabled());
    form->CancelBtn->click();
    EXPECT_EQ(TabText(form), QStringLiteral("多屏对比"));
    EXPECT_EQ(PressedTags(form), std::vector<int>{1});
    EXPECT_FALSE(form->OkBtn->isEnabled());
    EXPECT_EQ(form->CancelBtn->text(), Close);
    EXPECT_FALSE(form.isNull());
    // This time nothing is pending, so the click closes. The dialog is freed through the event
    // loop, which is why Closed has to run it.
    form->CancelBtn->click();
    EXPECT_TRUE(Closed(form));
    EXPECT_EQ(TeamMode(), (TModeValues{4, 0, {1}}));
    EXPECT_TRUE(fake.StatusModes().empty());
}

// The order under test is status 1, stop, a wait of one second, the new mode, its status push, and
// the close. The target is mode 1 here, so the two pushes look alike and only their times tell
// them apart.
TEST_F(TTeamFormTest, MainScreenBroadcastToIndependentStopsWaitsAndTellsTheScreensTwice) {
    AddTeamScreen(1, QStringLiteral("127.0.0.2"));
    SetTeamMode(2);
    QPointer<TTeamForm> form = Open();
    SelectTab(form, "AloneItem");
    // The event loop keeps running during the wait: a UI timer still fires.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(50);
    form->OkBtn->click();
    // The click returns while the apply is still under way, and OK is already disabled so that it
    // cannot be pressed again.
    EXPECT_FALSE(form->OkBtn->isEnabled());
    EXPECT_TRUE(Closed(form));
    const auto closedAt = Clock::now();
    EXPECT_EQ(fake.StatusModes(), (std::vector<int>{1, 1}));
    ASSERT_EQ(fake.Stops().size(), 1u);
    // The times are checked from below only, since a slow machine can lengthen the wait but
    // nothing may shorten it.
    EXPECT_GE(closedAt - fake.Stops()[0], std::chrono::milliseconds(1000));
    EXPECT_GE(fake.StatusTimes()[1] - fake.Stops()[0], std::chrono::milliseconds(1000));
    EXPECT_LE(fake.StatusTimes()[0], fake.Stops()[0]) << "the screens hear mode 1 before the stop";
    // A 50 ms timer could fire about 20 times in the second; half of that leaves room for a loaded
    // machine, while a wait that blocked the UI thread would leave almost none.
    EXPECT_GE(ticks, 10);
    EXPECT_TRUE(fake.Starts().empty());
    EXPECT_EQ(TeamMode().Mode, 1);
}

// The three screens cover the three outcomes: 2 accepts the push, 4 has no address and is passed
// over, and 5 is tried but refuses.
TEST_F(TTeamFormTest, IndependentToMainScreenBroadcastPushesToEachConnectedScreen) {
    AddTeamScreen(2, QStringLiteral("127.0.0.2"));
    AddTeamScreen(4, QString()); // gone since its login
    AddTeamScreen(5, QStringLiteral("127.0.0.5"));
    fake.refused = {"rtsp://127.0.0.5:5000/"};
    // A fixed clock lets the time noted for the failed try be compared exactly.
    fake.clock = 777;
    SetTeamMode(1);
    QPointer<TTeamForm> form = Open();
    SelectTab(form, "MainItem");
    form->OkBtn->click();
    EXPECT_TRUE(Closed(form));
    EXPECT_TRUE(fake.Stops().empty()) << "nothing ran that needs a stop";
    EXPECT_EQ(fake.StatusModes(), std::vector<int>{2});
    ASSERT_EQ(fake.StartUrls(),
              (std::vector<std::string>{"rtsp://127.0.0.2:5000/", "rtsp://127.0.0.5:5000/"}));
    // 2560 x 1440 and 1920 x 1080 are both 16:9, so this shows the cap but not what becomes of a
    // screen of another shape.
    for (const auto& start : fake.Starts())
        EXPECT_EQ(QSize(start.Width, start.Height), QSize(1920, 1080)) << "2560 x 1440 capped";
    // The screens are read under the model lock, taken only after Closed has finished running the
    // event loop.
    TModelLock lock;
    // A push that was accepted leaves the time of the last try at 0; the refused one below records
    // the clock.
    EXPECT_EQ(TeamScreens.at(2)->LastPushTry, 0u);
    EXPECT_EQ(TeamScreens.at(5)->LastPushTry, 777u) << "the supervisor retries from here";
}

// A stop is due when mode 2 runs, or mode 3 with a group, and it brings a status 1 ahead of it. So
// 2 while 2 runs gives pushes {1, 2}, one stop and three starts, one for each screen, while 2 from
// 1 gives just {2} and the three starts.
TEST_F(TTeamFormTest, SetModeAppliesTheHandheldsChoice) {
    for (int g : {1, 2, 3})
        AddTeamScreen(quint32(g), QStringLiteral("127.0.0.%1").arg(g + 1));
    const struct {
        const char* what;
        TModeValues running;
        int type;
        // Empty means the field is absent from the message. From {1, 5} a type 3 without it must
        // end with group 0, so the old group 5 is not carried over, unlike when OK is pressed on
        // the tab.
        std::optional<int> syncNum;
        // Given in the order of the message: {3, 1, 3, 9} must come out as {1, 3, 9}, although no
        // screen 9 is registered.
        std::vector<int> compareNums;
        TModeValues after;
        std::vector<int> statusPushes;
        std::size_t stops, starts;
        // False where no mode gets applied. An empty comparison may still have stopped what was
        // running, which leaves mode 1 with the old group number, as in {3, 2} to {1, 2}.
        bool closes;
    } cases[] = {
        {"1", {2, 0, {}}, 1, {}, {}, {1, 0, {}}, {1, 1}, 1, 0, true},
        {"2 while 2 runs: stop, then start again", {2, 0, {}}, 2, {}, {}, {2, 0, {}}, {1, 2}, 1, 3, true},
        {"2 from 1", {1, 0, {}}, 2, {}, {}, {2, 0, {}}, {2}, 0, 3, true},
        {"3 with group 2", {1, 0, {}}, 3, 2, {}, {3, 2, {}}, {3}, 0, 0, true},
        {"3 without a group", {1, 5, {}}, 3, {}, {}, {3, 0, {}}, {3}, 0, 0, true},
        {"4, duplicates collapse, unknown groups kept",
         {1, 0, {}},
         4,
         {},
         {3, 1, 3, 9},
         {4, 0, {1, 3, 9}},
         {4},
         0,
         0,
         true},
        {"4 with no list stops a running 3 and stays open",
         {3, 2, {}},
         4,
         {},
         {},
         {1, 2, {}},
         {1},
         1,
         0,
         false},
        {"4 with no list from 1: nothing", {1, 0, {}}, 4, {}, {}, {1, 0, {}}, {}, 0, 0, false},
        {"9: nothing", {2, 0, {}}, 9, {}, {}, {2, 0, {}}, {}, 0, 0, false},
    };
    for (const auto& c : cases) {
        fake.Clear();
        SetTeamMode(c.running.Mode, c.running.SyncNum, c.running.CompareNums);
        QPointer<TTeamForm> form = Open();
        const QString tab = TabText(form);
        omx3::ScreenOptPb option;
        option.set_type(c.type);
        if (c.syncNum) option.set_syncnum(*c.syncNum);
        for (int n : c.compareNums)
            option.add_comparenums(n);
        form->SetMode(option);
        if (c.closes) {
            EXPECT_TRUE(Closed(form)) << c.what;
        } else {
            // A dialog that stays open gives no deletion to wait for, so the end of the apply is
            // awaited instead.
            ASSERT_TRUE(ProcessUntil([&] { return !form->Applying(); })) << c.what;
            EXPECT_FALSE(form.isNull()) << c.what;
            EXPECT_EQ(TabText(form), tab) << c.what << ": the tab stays";
            EXPECT_FALSE(form->OkBtn->isEnabled()) << c.what;
            delete form.data();
        }
        EXPECT_EQ(TeamMode(), c.after) << c.what;
        EXPECT_EQ(fake.StatusModes(), c.statusPushes) << c.what;
        EXPECT_EQ(fake.Stops().size(), c.stops) << c.what;
        EXPECT_EQ(fake.Starts().size(), c.starts) << c.what;
    }
}

TEST_F(TTeamFormTest, AnApplyIsNeitherEnteredTwiceNorFreedUnderItsFeet) {
    AddTeamScreen(1, QStringLiteral("127.0.0.2"));
    SetTeamMode(2);
    QPointer<TTeamForm> form = Open();
    omx3::ScreenOptPb again;
    again.set_type(2);
    form->SetMode(again);
    // The recorded stop marks the start of the one-second wait, so what follows is sure to land in
    // the middle of the apply.
    ASSERT_TRUE(ProcessUntil([&] { return !fake.Stops().empty(); }));
    // During the wait: a second SetMode and OK are dropped, a close waits for the end.
    omx3::ScreenOptPb other;
    other.set_type(3);
    other.set_syncnum(1);
    form->SetMode(other);
    // The handler is called directly because click() does nothing on a disabled button and would
    // never reach the handler's own check.
    form->OkBtnClick();
    form->close(); // the title bar's close image and the handheld's close take this road
    // A second close during the wait must change nothing: the dialog is still freed once, after
    // the apply.
    form->close();
    // This carries out any deletion the closes may have queued, so a dialog that survives it shows
    // that the close was really put off.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(form.isNull());
    EXPECT_TRUE(Closed(form));
    EXPECT_EQ(TeamMode().Mode, 2);
    // One stop and the pushes {1, 2} belong to the first SetMode alone; had the second got
    // through, a 3 would show up here.
    EXPECT_EQ(fake.StatusModes(), (std::vector<int>{1, 2}));
    EXPECT_EQ(fake.Stops().size(), 1u);
    EXPECT_EQ(fake.Starts().size(), 1u);
}

// Mode 1 keeps the group number of an earlier broadcast, and the dialog falls back on it when the
// tab is chosen and no tile is clicked. No screens are registered, so group 4 does not even have a
// tile; 0 applies just as well.
TEST_F(TTeamFormTest, TheGroupBroadcastTabAloneAppliesTheGroupTheDialogOpenedWith) {
    const struct { int syncNum; } cases[] = {{4}, {0}};
    for (const auto& c : cases) {
        fake.Clear();
        SetTeamMode(1, c.syncNum);
        QPointer<TTeamForm> form = Open();
        SelectTab(form, "SyncItem");
        form->OkBtn->click();
        EXPECT_TRUE(Closed(form));
        EXPECT_EQ(TeamMode(), (TModeValues{3, c.syncNum, {}})) << c.syncNum;
        EXPECT_EQ(fake.StatusModes(), std::vector<int>{3});
    }
}

// A comparison is the one mode here that needs a group. OK is enabled for it because the tab
// differs from the running mode, but applying it changes nothing and the dialog stays open.
TEST_F(TTeamFormTest, WithoutGroupsOrScreensOnlyWhatNeedsNoTileApplies) {
    const struct {
        const char* tab;
        TModeValues running;
        TModeValues after;
        bool closes;
    } cases[] = {
        {"AloneItem", {2, 0, {}}, {1, 0, {}}, true},
        {"MainItem", {1, 0, {}}, {2, 0, {}}, true},
        {"SyncItem", {1, 6, {}}, {3, 6, {}}, true},
        {"CompareItem", {1, 0, {}}, {1, 0, {}}, false},
    };
    for (const auto& c : cases) {
        SetTeamMode(c.running.Mode, c.running.SyncNum, c.running.CompareNums);
        QPointer<TTeamForm> form = Open();
        EXPECT_TRUE(form->FScreenButtons.empty());
        SelectTab(form, c.tab);
        EXPECT_TRUE(form->OkBtn->isEnabled()) << c.tab << ": another mode";
        form->OkBtnClick();
        if (c.closes) {
            EXPECT_TRUE(Closed(form)) << c.tab;
        } else {
            ASSERT_TRUE(ProcessUntil([&] { return !form->Applying(); })) << c.tab;
            EXPECT_FALSE(form.isNull()) << c.tab;
            EXPECT_FALSE(form->OkBtn->isEnabled()) << c.tab << ": until the next change";
            delete form.data();
        }
        EXPECT_EQ(TeamMode(), c.after) << c.tab;
        EXPECT_TRUE(fake.Starts().empty()) << c.tab;
    }
    // A comparison that already names a group applies without a tile.
    SetTeamMode(2, 0, {3});
    // The list {3} is left over beside running mode 2, and the dialog takes it as the starting set
    // of the compare tab even though no tile exists for group 3.
    QPointer<TTeamForm> form = Open();
    SelectTab(form, "CompareItem");
    form->OkBtn->click();
    EXPECT_TRUE(Closed(form));
    EXPECT_EQ(TeamMode(), (TModeValues{4, 0, {3}}));
}

TEST_F(TTeamFormTest, LaysItsDesignIntoThePlaceBesideTheButtonBar) {
    QPointer<TTeamForm> form = Open();
    EXPECT_EQ(form->size(), QSize(520, 624));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("分组研讨"));
    EXPECT_EQ(form->Label3->text(), QStringLiteral("小组研讨、多屏协作、翻转课堂"));
    EXPECT_EQ(form->Label4->text(), QStringLiteral("该功能需小组屏配合使用"));
    EXPECT_EQ(form->Label1->text(), QStringLiteral("所有屏幕与主屏同步显示"));
    EXPECT_EQ(form->Label2->text(), QStringLiteral("各小组屏显示自己的内容"));
    EXPECT_EQ(form->OkBtn->text(), Ok);
    const QStringList tabs = {QStringLiteral("主屏广播"), QStringLiteral("独立显示"),
                              QStringLiteral("小组广播"), QStringLiteral("多屏对比")};
    // The page tags are the mode numbers, and they do not follow the tab order: the first tab is
    // mode 2 and the second mode 1, so an index must not be used as a mode.
    const int tags[] = {2, 1, 3, 4};
    ASSERT_EQ(form->ModeTab->count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(form->ModeTab->tabText(i), tabs[i]);
        EXPECT_EQ(form->ModeTab->widget(i)->property("Tag").toInt(), tags[i]);
    }
    // Top to bottom in the design's order, inside the client area, the buttons at its bottom.
    const QWidget* order[] = {form->Image1, form->Label3, form->Label4, form->ModeTab, form->BtnLayout};
    // bottom() of a QRect is the last row inside it, top + height - 1, so controls that touch
    // pass. The geometries compare only because the controls are all placed in ClientRect's
    // coordinates.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        EXPECT_LE(order[i]->geometry().bottom(), order[i + 1]->geometry().top())
            << order[i]->objectName().toStdString();
    for (const QWidget* control : order)
        EXPECT_TRUE(form->ClientRect->rect().contains(control->geometry()))
            << control->objectName().toStdString();
    EXPECT_EQ(form->BtnLayout->geometry().bottom(), form->ClientRect->rect().bottom());
    EXPECT_EQ(form->Image1->size(), QSize(170, 140));
    EXPECT_EQ(form->ModeTab->size(), QSize(490, 248));
    // OK stands to the right of Cancel with 6 pixels between them: 274 + 110 = 384, and OK starts
    // at 390.
    EXPECT_EQ(form->OkBtn->geometry(), QRect(390, 7, 110, 32));
    EXPECT_EQ(form->CancelBtn->geometry(), QRect(274, 7, 110, 32));

    // The picture is drawn: more than one colour where it stands.
    const QImage shot = form->Image1->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    std::set<QRgb> colours;
    // Every fourth pixel both ways is enough to tell a picture from a flat fill, which would give
    // a single colour.
    for (int y = 0; y < shot.height(); y += 4)
        for (int x = 0; x < shot.width(); x += 4)
            colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 3u);
}

// This one calls the real services instead of the recorder, to check the lookup by window class
// and title.
TEST_F(TTeamFormTest, FindsTheMirroringDisplayOnlyWhileItIsShown) {
    const TTeamScreenServices real = RealTeamScreenServices();
    EXPECT_FALSE(real.MirrorWindowShown()) << "none yet";
    auto* display = new QWidget;
    display->resize(200, 100);
    // Registering makes the widget findable under the display's class and title. The handler
    // answers 0 to everything, as no message matters here.
    omx::platform::MakeAddressable(display, MirrorDisplayWindow.Class(), MirrorDisplayWindow.Title(),
                                   [](unsigned, omx::platform::WParam, omx::platform::LParam) { return 0; });
    EXPECT_FALSE(real.MirrorWindowShown()) << "registered, never shown";
    display->show();
    EXPECT_TRUE(real.MirrorWindowShown()) << "shown";
    display->hide();
    EXPECT_FALSE(real.MirrorWindowShown()) << "hidden";
    display->show();
    EXPECT_TRUE(real.MirrorWindowShown()) << "shown again";
    // The lookup has to cope with a registered widget that is destroyed while shown, without a
    // hide before it.
    delete display;
    EXPECT_FALSE(real.MirrorWindowShown()) << "destroyed";
}

} // namespace
