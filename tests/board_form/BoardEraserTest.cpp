// Erasers and undo on the real form: the outline and erase rectangle of the block eraser,
// the lasso, one undo step per stroke, and clearing a page after the teacher confirms.
#include "BoardFormFixture.h"
#include "ModalDriver.h"

#include <QPushButton>

namespace {

// What a bare board pixel reads as on the first page. pixel() returns the alpha byte too, so the
// constant carries 0xFF in front and can be compared whole.
constexpr QRgb kGreen = 0xFF274143;

// Each test starts with a shown form at scale 100. A test that needs another scale has to call
// Reset and Make itself, as the table of cases below does.
class BoardEraser : public BoardFormBase {
protected:
    void SetUp() override {
        BoardFormBase::SetUp();
        Make();
    }
    // The stroke is already in the page while the button is down, so this may be read between
    // Press and Release. The page must hold at least one stroke, since back() on an empty list is
    // undefined.
    const TStroke& Last() { return *Page().Strokes.back(); }
};

// The outline is in form pixels and clipped to the board; the stored rectangle is in page units
// and is not clipped. A page coordinate is form / zoom + pan: in the second case the outline's
// left edge 300 gives 300 / 2 + 100 = 250 and its top edge 200 gives 200 / 2 + 50 = 150. The half
// side is 50 form pixels at scale 100 and 75 at scale 150, whatever the zoom.
TEST_F(BoardEraser, OutlineAndEraseRectangle) {
    struct Case {
        int scale;
        double zoom;
        int panX, panY;
        QPoint at;
        QRectF outline; // left, top, right, bottom as a rectangle
        QRect erase;    // left, top, right, bottom
    } cases[] = {
        {100,
         1.0,
         0,
         0,
         {10, 10},
         QRectF(QPointF(0, 0), QPointF(60, 60)),
         QRect(QPoint(-40, -40), QPoint(60, 60))},
        {100,
         2.0,
         100,
         50,
         {400, 300},
         QRectF(QPointF(300, 200), QPointF(500, 400)),
         QRect(QPoint(250, 150), QPoint(350, 250))},
        // Clipped to the board on the right and bottom.
        {150,
         1.0,
         0,
         0,
         {1900, 1070},
         QRectF(QPointF(1825, 995), QPointF(1920, 1080)),
         QRect(QPoint(1825, 995), QPoint(1975, 1145))},
    };
    for (const Case& c : cases) {
        Reset();
        Make(c.scale);
        FForm->EraserImgClick();
        FForm->EraserImgClick(); // the panel closes again; the block eraser stays
        ASSERT_EQ(FForm->Tool(), 1);
        // Set after the tool clicks and before the press, because the press turns the pointer's
        // place into page units with the view of that moment.
        TBoardFormTest::SetView(*FForm, c.zoom, c.panX, c.panY);
        Press(c.at);
        ASSERT_TRUE(FForm->EraserOutline()) << c.scale;
        EXPECT_EQ(*FForm->EraserOutline(), c.outline) << c.scale;
        const TStrokePoint r = Last().Segments[0]->Points[0];
        // A block erase keeps two opposite corners in one point. QRect serves here just as a pair
        // of corners; its width() would count one more than their difference.
        EXPECT_EQ(QRect(QPoint(int(r.X), int(r.Y)), QPoint(int(r.X2), int(r.Y2))), c.erase) << c.scale;
        EXPECT_EQ(Last().Kind, BlockErase);
        Release(c.at);
    }
}

// Three events at one place must leave one rectangle although the clock moves on between them.
// After the release the outline still follows the pointer: 50 either side of (700, 600) is 650 ..
// 750 by 550 .. 650.
TEST_F(BoardEraser, HeldStillStoresOneRectangleAndTheOutlineFollowsTheHover) {
    FForm->EraserImgClick();
    Press(QPoint(500, 500));
    FNow += 10;
    Move(QPoint(500, 500));
    FNow += 10;
    Move(QPoint(500, 500));
    Release(QPoint(500, 500));
    EXPECT_EQ(Last().Segments[0]->Points.size(), 1u);
    FNow += 10;
    Move(QPoint(700, 600)); // hover
    EXPECT_EQ(*FForm->EraserOutline(), QRectF(QPointF(650, 550), QPointF(750, 650)));
    EXPECT_EQ(Last().Segments[0]->Points.size(), 1u) << "hovering erases nothing";
    EXPECT_EQ(Page().InkLeft, kInkEmptyLow) << "the eraser leaves the ink bounds";
}

// An erase is a stroke among the others: it hides what was drawn before it and leaves later ink
// alone. The pixel at x 470 lies inside the erased band but 30 away from the vertical line, so the
// two effects can be told apart.
TEST_F(BoardEraser, InkAfterAnEraseStaysAndUndoBringsBackWhatItHid) {
    Drag({{200, 300}, {800, 300}});
    FForm->EraserImgClick();
    Drag({{450, 300}, {550, 300}}); // erases x 400 .. 600, y 250 .. 350
    FForm->PenImgClick();
    FForm->PenImgClick();
    Drag({{500, 250}, {500, 350}});
    const QImage shown = Shown();
    EXPECT_EQ(shown.pixel(300, 300), 0xFFFFFFFF) << "ink before the erase, outside it";
    EXPECT_EQ(shown.pixel(470, 300), kGreen) << "ink before the erase, under it";
    EXPECT_EQ(shown.pixel(500, 270), 0xFFFFFFFF) << "ink after the erase";

    // Undo takes the newest stroke first: the vertical line, then the whole erase.
    FForm->UndoImgClick();
    EXPECT_EQ(Shown().pixel(500, 270), kGreen);
    FForm->UndoImgClick();
    EXPECT_EQ(Shown().pixel(470, 300), 0xFFFFFFFF) << "the erase taken back";
}

// The four corners enclose 450 .. 550 by 250 .. 350 without returning to the start, so the shape
// is closed for the teacher. The release repeats the last corner and adds no point. Of the line at
// y 300, x 500 is hidden and x 350 stays.
TEST_F(BoardEraser, LassoHidesWhatItEnclosesAfterTheRelease) {
    Drag({{300, 300}, {700, 300}});
    FForm->EraserImgClick();
    FForm->EraserRectImgClick(Child("EraserTrapImg"));
    ASSERT_EQ(FForm->Tool(), 2);
    Drag({{450, 250}, {550, 250}, {550, 350}, {450, 350}});
    EXPECT_EQ(Last().Kind, LassoErase);
    EXPECT_EQ(Last().Segments[0]->Points.size(), 4u);
    const QImage shown = Shown();
    EXPECT_EQ(shown.pixel(500, 300), kGreen);
    EXPECT_EQ(shown.pixel(350, 300), 0xFFFFFFFF);
    EXPECT_EQ(shown.pixel(450, 250), kGreen) << "the grey path is gone after the release";
}

TEST_F(BoardEraser, UndoOrderEmptyPageAndInkBounds) {
    Drag({{100, 100}, {200, 120}});
    Drag({{300, 400}, {350, 420}});
    EXPECT_EQ(QRect(QPoint(Page().InkLeft, Page().InkTop), QPoint(Page().InkRight, Page().InkBottom)),
              QRect(QPoint(100, 100), QPoint(350, 420)));
    FForm->UndoImgClick();
    EXPECT_EQ(Page().Strokes.size(), 1u);
    EXPECT_EQ(Page().Strokes[0]->Segments[0]->Points[0].X, 100.0f) << "the newest goes first";
    // The bounds shrink again on undo, so they are worked out from the strokes that remain: 350 by
    // 420 falls back to 200 by 120.
    EXPECT_EQ(QRect(QPoint(Page().InkLeft, Page().InkTop), QPoint(Page().InkRight, Page().InkBottom)),
              QRect(QPoint(100, 100), QPoint(200, 120)));
    FForm->UndoImgClick();
    FForm->UndoImgClick(); // nothing left: nothing happens
    EXPECT_TRUE(Page().Strokes.empty());
    EXPECT_EQ(Page().InkLeft, kInkEmptyLow);
    EXPECT_EQ(Page().InkRight, 0);
    // The bar is not refreshed by undo: the button still looks enabled.
    EXPECT_TRUE(Child("UndoImg")->isEnabled());
}

TEST_F(BoardEraser, ClearAsksAndKeepsBackgroundAndGrid) {
    // One handler serves a whole group of buttons and the control passed in makes the choice: here
    // background 2 and, on the next line, grid 1.
    FForm->BoardGreenImgClick(Child("BoardWhiteImg"));
    FForm->TypeNoneImgClick(Child("TypeTianImg"));
    Drag({{400, 300}, {600, 300}});
    const int inkRight = Page().InkRight;
    TModalDriver modal;

    // No keeps every stroke.
    modal.Expect([](QWidget* box) { static_cast<QMessageBox*>(box)->button(QMessageBox::No)->click(); });
    Click("EraserImg");
    Click("EraserCleanImg");
    EXPECT_EQ(Page().Strokes.size(), 1u);
    ASSERT_EQ(modal.texts.size(), 1);
    EXPECT_EQ(modal.texts[0], QStringLiteral("清屏将清除本页全部内容，且不能恢复！请确认是否继续？"));

    // The default button is Yes.
    modal.Expect([](QWidget* box) {
        auto* b = static_cast<QMessageBox*>(box);
        EXPECT_EQ(static_cast<QAbstractButton*>(b->defaultButton()), b->button(QMessageBox::Yes));
        EXPECT_EQ(b->icon(), QMessageBox::Warning);
        b->button(QMessageBox::Yes)->click();
    });
    // A view that differs from the default, so that a zoom of 1.0 afterwards proves the clear
    // reset it.
    TBoardFormTest::SetView(*FForm, 3.0, 10, 10);
    Click("EraserCleanImg");
    EXPECT_TRUE(Page().Strokes.empty());
    EXPECT_EQ(Page().BackgroundKind, 2);
    EXPECT_EQ(Page().GridType, 1);
    EXPECT_EQ(FForm->Zoom(), 1.0) << "the view is reset";
    EXPECT_EQ(Page().InkRight, inkRight) << "the ink bounds stay";
    const QImage shown = Shown();
    EXPECT_EQ(shown.pixel(1, 10), 0xFFFFFFFF);
    EXPECT_NE(shown.pixel(0, 10), 0xFFFFFFFF) << "the grid is still there";

    // An empty page asks nothing.
    Click("EraserCleanImg");
    EXPECT_EQ(modal.texts.size(), 2);
    EXPECT_EQ(modal.unexpected, 0);
}

} // namespace
