// The dialog base on its own, offscreen: its pictures by scale and by Tag, its title bar, its
// states, its placement beside a real button-bar window, and its lifetime.
#include "HostMessages.h"
#include "ModalDriver.h"
#include "OffscreenScreen.h"
#include "SharedNames.h"
#include "TBaseForm.h"
#include "TFrameRect.h"
#include "TIconImage.h"

#include "ipc/AddressableWindow.h"

#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// Checks the dialog base by comparing pictures and geometry: Shown gives what an icon displays
// now, Cached what the icon cache holds for a state, and equal images prove the state. The tests
// emit the icons' own signals instead of faking mouse input, so only the form's reaction is
// tested. Most forms come from Design with the same 520 x 624 size, from which the expected
// coordinates follow. OffscreenApp has to run before any pixmap or widget is made, and Settle has
// to run between an action that works through posted events and the check of its result.
QImage Shown(const TIconImage* image) {
    return image->pixmap().toImage();
}

// Goes through QImage because QPixmap has no comparison by content, while two QImages are equal
// when their pixels are.
QImage Cached(const QPixmap& picture) {
    return picture.toImage();
}

// The size is the outer one, margins included. The three flags decide which title buttons show and
// whether the edges can be dragged.
TBaseDesign Design(bool minimise = true, bool maximise = true, bool sizeable = true) {
    TBaseDesign design;
    design.Name = QStringLiteral("TestForm");
    design.Caption = QStringLiteral("测试");
    design.ClientSize = {520, 624};
    design.Minimise = minimise;
    design.Maximise = maximise;
    design.Sizeable = sizeable;
    return design;
}

void Settle() {
    // Several rounds, because handling one event can post the next, as a state change does with a
    // resize and a new layout.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // Outside a running event loop processEvents leaves deleteLater requests pending, so they are
    // carried out here by hand. Without this a closed dialog would still exist when a test looks
    // for it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class BaseForm : public ::testing::Test {
protected:
    void SetUp() override { OffscreenApp(); }
};

TEST(BaseIcons, ScalePicksThePictureSet) {
    OffscreenApp();
    // The rows sit on both sides of each limit: 124 still takes "_10" and 125 is the first to take
    // "_15"; 200 and 300 start the next sets, and 450 stays with the last. Sizes follow the set,
    // not the exact scale: at 124 the side is 42, at 125 it is 42 x 1.5 = 63.
    const struct {
        int scale;
        const char* suffix;
        int closeSide;
        QSize history; // ACT_HIS, 130 x 42 at "_10"
    } cases[] = {
        {100, "_10", 42, {130, 42}},   {124, "_10", 42, {130, 42}},   {125, "_15", 63, {195, 63}},
        {199, "_15", 63, {195, 63}},   {200, "_20", 84, {260, 84}},   {299, "_20", 84, {260, 84}},
        {300, "_30", 126, {390, 126}}, {450, "_30", 126, {390, 126}},
    };
    for (const auto& c : cases) {
        // A cache of its own for each scale; the one shared by the dialogs is fixed to a single
        // scale and could not be used here.
        const TIconCache icons(c.scale);
        EXPECT_EQ(icons.Suffix(), QLatin1String(c.suffix)) << c.scale;
        EXPECT_EQ(icons.Window(TIconCache::CloseIcon, TIconState::Click).size(),
                  QSize(c.closeSide, c.closeSide))
            << c.scale;
        EXPECT_EQ(icons.Logo().size(), QSize(c.closeSide, c.closeSide)) << c.scale;
        EXPECT_EQ(icons.TwoState(6, TIconState::Over).size(), c.history) << c.scale;
    }
    // Outside its table, or a state a two-state icon lacks: nothing, not a crash.
    const TIconCache icons(100);
    EXPECT_TRUE(icons.Window(4, TIconState::Normal).isNull());
    EXPECT_TRUE(icons.TwoState(-1, TIconState::Normal).isNull());
    EXPECT_TRUE(icons.TwoState(0, TIconState::Click).isNull());
    EXPECT_TRUE(icons.Toggle(5, TIconState::Over).isNull());
}

TEST_F(BaseForm, IconCacheIsBuiltOnceAndSharedByLaterDialogs) {
    auto* first = new TBaseForm(Design());
    const int builds = BaseIconBuilds();
    // Exactly 1 is expected whichever tests ran earlier in this process, since the shared cache is
    // kept once it is built.
    EXPECT_EQ(builds, 1);
    auto* second = new TBaseForm(Design());
    EXPECT_EQ(BaseIconBuilds(), builds);
    const TIconCache& icons = BaseIcons();
    for (const TBaseForm* form : {first, second}) {
        EXPECT_EQ(Shown(form->LogoImg), Cached(icons.Logo()));
        EXPECT_EQ(Shown(form->CloseImg), Cached(icons.Window(TIconCache::CloseIcon, TIconState::Normal)));
        EXPECT_EQ(Shown(form->MaxImg), Cached(icons.Window(TIconCache::MaxIcon, TIconState::Normal)));
        EXPECT_EQ(Shown(form->MinImg), Cached(icons.Window(TIconCache::MinIcon, TIconState::Normal)));
        EXPECT_EQ(form->TitleLabel->text(), QStringLiteral("测试"));
        EXPECT_EQ(form->windowTitle(), QStringLiteral("测试"));
    }
    // These dialogs have no owner and are never closed, so nothing else would free them.
    delete first;
    delete second;
}

TEST_F(BaseForm, TwoStateAndToggleIconsFollowTheirTag) {
    TBaseForm form(Design());
    const TIconCache& icons = BaseIcons();
    // A child of the form, yet on the stack: being declared later it is destroyed first and leaves
    // its parent, so the form does not delete it again. The Tag, 7, is the index of its picture.
    TIconImage group(form.ClientRect, 7);
    form.UseTwoStateIcon(&group);
    EXPECT_EQ(Shown(&group), Cached(icons.TwoState(7, TIconState::Normal)));
    Q_EMIT group.MouseEnter(&group);
    EXPECT_EQ(Shown(&group), Cached(icons.TwoState(7, TIconState::Over)));
    Q_EMIT group.MouseLeave(&group);
    EXPECT_EQ(Shown(&group), Cached(icons.TwoState(7, TIconState::Normal)));

    // "EDIT" is toggle 3: selected while the counter (Tag / 10000) is odd.
    const struct {
        // The tag holds two numbers: 10003 / 10000 = 1 is odd, so the icon is selected, and the
        // remainder 3 is its picture. 20003 gives 2 and plain 3 gives 0, both even, so not
        // selected. A selected icon keeps its Click picture whatever the mouse does; the others go
        // from Normal to Over to Click and back.
        int tag;
        TIconState shown, hovered, pressed;
    } cases[] = {
        {10003, TIconState::Click, TIconState::Click, TIconState::Click},
        {30003, TIconState::Click, TIconState::Click, TIconState::Click},
        {20003, TIconState::Normal, TIconState::Over, TIconState::Click},
        {3, TIconState::Normal, TIconState::Over, TIconState::Click},
    };
    for (const auto& c : cases) {
        TIconImage edit(form.ClientRect, c.tag);
        form.UseToggleIcon(&edit);
        EXPECT_EQ(Shown(&edit), Cached(icons.Toggle(3, c.shown))) << c.tag;
        Q_EMIT edit.MouseEnter(&edit);
        EXPECT_EQ(Shown(&edit), Cached(icons.Toggle(3, c.hovered))) << c.tag;
        Q_EMIT edit.MouseDown(&edit, Qt::LeftButton);
        EXPECT_EQ(Shown(&edit), Cached(icons.Toggle(3, c.pressed))) << c.tag;
        Q_EMIT edit.MouseLeave(&edit);
        EXPECT_EQ(Shown(&edit), Cached(icons.Toggle(3, c.shown))) << c.tag;
    }
    // The pictures are put in at the monitor's scale: logical size = design size.
    EXPECT_EQ(group.pixmap().deviceIndependentSize().toSize(), QSize(50, 50));
}

TEST_F(BaseForm, TitleButtonsHoverPressAndClick) {
    // On the heap and watched by a QPointer, because the dialog deletes itself when it is closed
    // at the end of this test.
    QPointer<TBaseForm> form = new TBaseForm(Design());
    form->show();
    const TIconCache& icons = BaseIcons();
    for (TIconImage* button : {form->CloseImg, form->MaxImg, form->MinImg}) {
        Q_EMIT button->MouseEnter(button);
        // A title button's Tag names its picture in the cache, so one loop serves all three
        // buttons.
        EXPECT_EQ(Shown(button), Cached(icons.Window(button->Tag, TIconState::Over)))
            << button->objectName().toStdString();
        Q_EMIT button->MouseDown(button, Qt::LeftButton);
        EXPECT_EQ(Shown(button), Cached(icons.Window(button->Tag, TIconState::Click)));
        Q_EMIT button->MouseUp(button, Qt::LeftButton);
        // Back to Over, not Normal: after the release the pointer still stands on the button.
        EXPECT_EQ(Shown(button), Cached(icons.Window(button->Tag, TIconState::Over)));
        Q_EMIT button->MouseLeave(button);
        EXPECT_EQ(Shown(button), Cached(icons.Window(button->Tag, TIconState::Normal)));
    }
    // The buttons stand at the bar's right end: close flush right, then maximise, minimise.
    const int bar = form->TitleRect->width();
    // The bar is 520 - 2 x 5 = 510 wide. Close starts at 510 - 42 = 468 and maximise at 468 - 42 =
    // 426, but minimise stands only 40 further left, at 386.
    EXPECT_EQ(bar, 510);
    EXPECT_EQ(form->CloseImg->x(), 468);
    EXPECT_EQ(form->MaxImg->x(), 426);
    EXPECT_EQ(form->MinImg->x(), 386);

    Q_EMIT form->MinImg->Click(form->MinImg);
    EXPECT_TRUE(form->windowState() & Qt::WindowMinimized);
    form->showNormal();
    // Closing frees the dialog.
    Q_EMIT form->CloseImg->Click(form->CloseImg);
    // The close only schedules the deletion; the pointer turns null once Settle has carried it
    // out.
    Settle();
    EXPECT_TRUE(form.isNull());
}

TEST_F(BaseForm, MaximisedShowsRestoreAndDropsTheMargins) {
    TBaseForm form(Design());
    form.show();
    Settle();
    const TIconCache& icons = BaseIcons();
    EXPECT_EQ(form.layout()->contentsMargins(), QMargins(5, 5, 5, 5));
    // A margin of 5 on each side leaves 520 - 10 = 510 by 624 - 10 = 614. The title bar takes 42
    // of the height, so the client area keeps 572.
    EXPECT_EQ(form.BkgRect->geometry(), QRect(5, 5, 510, 614));
    EXPECT_EQ(form.ClientRect->size(), QSize(510, 572));

    Q_EMIT form.MaxImg->Click(form.MaxImg);
    Settle();
    EXPECT_TRUE(form.windowState() & Qt::WindowMaximized);
    // The Tag has to change along with the picture: hover and press look their pictures up by Tag
    // and would otherwise bring the maximise symbol back.
    EXPECT_EQ(form.MaxImg->Tag, TIconCache::RestoreIcon);
    EXPECT_EQ(Shown(form.MaxImg), Cached(icons.Window(TIconCache::RestoreIcon, TIconState::Normal)));
    EXPECT_EQ(form.layout()->contentsMargins(), QMargins(0, 0, 0, 0));
    // The button keeps to the right end of the wider bar.
    EXPECT_EQ(form.CloseImg->x(), form.TitleRect->width() - 42);

    // The same button now restores the window, and everything changed above must return to its
    // first value.
    Q_EMIT form.MaxImg->Click(form.MaxImg);
    Settle();
    EXPECT_FALSE(form.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(form.MaxImg->Tag, TIconCache::MaxIcon);
    EXPECT_EQ(Shown(form.MaxImg), Cached(icons.Window(TIconCache::MaxIcon, TIconState::Normal)));
    EXPECT_EQ(form.layout()->contentsMargins(), QMargins(5, 5, 5, 5));
}

TEST_F(BaseForm, BorderIconsAndStyleDecideButtonsAndEdges) {
    const struct {
        bool minimise, maximise, sizeable;
    } cases[] = {{true, true, true}, {false, false, false}, {true, false, true}, {false, true, false}};
    for (const auto& c : cases) {
        TBaseForm form(Design(c.minimise, c.maximise, c.sizeable));
        // A fixed position makes the screen coordinates below computable: the window covers x from
        // 100 to 619 and y from 100 to 723.
        form.move(100, 100);
        form.show();
        EXPECT_TRUE(form.CloseImg->isVisible());
        EXPECT_EQ(form.MinImg->isVisible(), c.minimise);
        EXPECT_EQ(form.MaxImg->isVisible(), c.maximise);
        // The hit test goes through the window's own procedure too, lParam = y << 16 | x.
        constexpr unsigned WM_NCHITTEST = 0x84;
        // Each coordinate is cut to 16 bits before packing, so the sign bits of a negative x
        // cannot spill into y. For (105, 105) the value is 105 x 65536 + 105 = 6881385.
        const auto at = [&form](int x, int y) {
            return form.WndProc(
                WM_NCHITTEST, 0,
                omx::platform::LParam(quint32(quint16(qint16(y))) << 16 | quint16(qint16(x))));
        };
        // The point lies 5 pixels in from the top left corner, and (300, 719) lies 4 above the
        // last row, 723: both are within the resizing edge. A form that is not sizeable passes
        // them on like the point in the middle.
        EXPECT_EQ(at(105, 105), c.sizeable ? HT_TOPLEFT : HT_PASS);
        EXPECT_EQ(at(300, 719), c.sizeable ? HT_BOTTOM : HT_PASS);
        EXPECT_EQ(at(300, 300), HT_PASS);
        EXPECT_EQ(form.WndProc(0x0200, 0, 0), 0);
    }
}

TEST_F(BaseForm, PlacedBesideTheShellsButtonBar) {
    // No bar: centred in the work area (offscreen: the whole 1920 x 1080 screen).
    TBaseForm alone(Design());
    // Has to come before the bar below is created, since placement looks for that window.
    alone.PlaceBesideButtonBar();
    // Centred: (1920 - 520) / 2 = 700 and (1080 - 624) / 2 = 228.
    EXPECT_EQ(alone.geometry(), QRect(700, 228, 520, 624));
    alone.PlaceCentred();
    // PlaceCentred also resizes: 80 % of the width is 1536 and 90 % of the height is 972, which
    // leaves 192 and 54 at the sides.
    EXPECT_EQ(alone.geometry(), QRect(192, 54, 1536, 972));

    // The bar as the shell registers it: its class, its caption, its rectangle.
    omx::platform::AddressableWindow bar(
        ShellButtonBar.Class(), ShellButtonBar.Title(),
        [](unsigned, omx::platform::WParam, omx::platform::LParam) { return 0; });
    omx::platform::AddressableWindow::Ops ops;
    ops.physicalRect = [] { return QRect(1840, 300, 60, 500); };
    ops.isVisible = [] { return true; };
    bar.SetOps(ops);
    TBaseForm beside(Design());
    beside.PlaceBesideButtonBar();
    // The dialog's right edge touches the bar's left one, 1840 - 520 = 1320, and its top is level
    // with the bar's, 300. Its size stays that of the design.
    EXPECT_EQ(beside.geometry(), QRect(1320, 300, 520, 624));
}

TEST_F(BaseForm, SlotFilledWhileTheDialogLivesAndTheMainWindowToldWhenItGoes) {
    struct TRecorder : QObject {
        std::vector<unsigned> messages;
        bool event(QEvent* e) override {
            // Keeps only the host's own messages and hands every other event to QObject, so the
            // list can be compared whole.
            if (e->type() != THostMessageEvent::EventType()) return QObject::event(e);
            messages.push_back(static_cast<THostMessageEvent*>(e)->message);
            return true;
        }
    } recorder;
    SetMainWindowTarget(&recorder);
    QPointer<QWidget> slot;
    auto* owner = new QObject;
    auto* form = CreateInSlot<TBaseForm>(slot, Design(), owner);
    EXPECT_EQ(slot.data(), form);
    // The slot must already be empty when destroyed is emitted, so that code reacting to the
    // signal cannot reach a half-destroyed dialog through it.
    QObject::connect(form, &QObject::destroyed, [&slot] { EXPECT_TRUE(slot.isNull()); });
    // Gone with its owner, yet a window of its own.
    EXPECT_EQ(form->parent(), nullptr);
    // The owner is not the Qt parent, as just checked, so the dialog's end must come from a
    // separate tie to its owner.
    delete owner;
    EXPECT_TRUE(slot.isNull());
    // The message is posted, not sent, so it waits in the queue until it is delivered here.
    QCoreApplication::sendPostedEvents(&recorder);
    EXPECT_EQ(recorder.messages, std::vector<unsigned>{WM_FORM_CLOSED});
    // The recorder lives on this stack; a target left behind would point to a dead object for the
    // tests that follow.
    SetMainWindowTarget(nullptr);
}

// A dialog of ours stays on top; a modal box that blocks it must open above it, or it lies
// beneath and the teacher faces a dialog that takes no input. A box with nothing of ours to
// block keeps its own place.
TEST_F(BaseForm, ModalBoxThatBlocksADialogOpensAboveIt) {
    // In the middle row the box has no parent, but exec then makes it modal for the whole
    // application, so it blocks the dialog all the same and must be on top too.
    const struct {
        const char* what;
        bool dialogShown;
        bool boxParented;
        bool onTop;
    } cases[] = {
        {"box of the dialog", true, true, true},
        {"box of no window", true, false, true},
        {"box with no dialog up", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QPointer<TBaseForm> form = new TBaseForm(Design());
        if (c.dialogShown) form->show();
        Settle();
        // Starts as the opposite of the expected value, so the check below also fails if the box
        // never opened.
        bool onTop = !c.onTop;
        TModalDriver driver;
        driver.Expect([&onTop](QWidget* modal) {
            // Read while the box is open, before Ok closes it: the window handle exists only once
            // the box has been shown.
            onTop = modal->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
            TModalDriver::Ok(modal);
        });
        // On the heap: a box of the dialog goes with it.
        auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("测试"), QStringLiteral("确定？"),
                                    QMessageBox::Ok, c.boxParented ? form.data() : nullptr);
        box->setObjectName(QStringLiteral("AskBox"));
        box->exec();
        EXPECT_EQ(driver.seen, QStringList{QStringLiteral("AskBox")});
        EXPECT_EQ(onTop, c.onTop);
        // A box with a parent is deleted together with the dialog on the next line; only the free
        // one must be deleted here, or one of them would leak or be freed twice.
        if (!c.boxParented) delete box;
        delete form.data();
        Settle();
    }
}

} // namespace
