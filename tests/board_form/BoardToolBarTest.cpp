// The tool bar and option panels on the real form: label, enabled states, pictures, markers,
// the panels' toggles and their placement over their buttons at 100, 125 and 150 %.
#include "BoardFormFixture.h"

namespace {

// Drives the real form by widget name and by synthetic hover and touch events, then reads back
// what a user would see: the page label, enabled buttons, button pictures, marker positions and
// panel rectangles. A test calls Make first, since the helpers look their widgets up on the form
// that it builds, and its argument is the scale in percent. Positions are compared as differences
// from the enclosing panel or bar, or as rectangles in form coordinates. The form's own getters,
// such as Tool and Zoom, confirm that a click changed the state as well as the look.
class BoardToolBar : public BoardFormBase {
protected:
    // Maps the widget's origin up to the form, so that widgets with different parents share one
    // coordinate system and can be subtracted. QWidget::mapTo needs the form to be an ancestor of
    // the named widget.
    QRect Geometry(const char* name) {
        QWidget* w = Child<QWidget>(name);
        return QRect(w->mapTo(FForm.get(), QPoint(0, 0)), w->size());
    }
    bool Enabled(const char* name) { return Child(name)->isEnabled(); }
    // ToolPictures is a flat table with three entries per tool, one for each state. Tag 2 with
    // state 1 is entry 2 * 3 + 1 = 7, so a new state would change the stride here as well.
    bool ShowsPicture(const char* name, int tag, int state) {
        return Child(name)->Image == ToolPictures[tag * 3 + state];
    }
    void Ink() { Drag({{300, 300}, {400, 350}}); }
};

TEST_F(BoardToolBar, LabelAndEnabledStates) {
    Make();
    EXPECT_EQ(LabelText(), QStringLiteral("1/1"));
    for (const char* name : {"PriorImg", "NextImg", "UndoImg", "SaveImg"})
        EXPECT_FALSE(Enabled(name)) << name;
    for (const char* name : {"CreateImg", "BoardImg", "PenImg", "EraserImg", "CloseImg"})
        EXPECT_TRUE(Enabled(name)) << name;

    // Ink goes on the first page and the new second page stays empty. That contrast separates
    // Undo, which follows the current page, from Save, which follows the whole set of pages.
    Ink();
    Click("CreateImg");
    // GotoPage counts from 0 while the label counts from 1, so page 0 of two reads "1/2".
    FForm->GotoPage(0);
    EXPECT_EQ(LabelText(), QStringLiteral("1/2"));
    EXPECT_TRUE(Enabled("UndoImg"));
    EXPECT_TRUE(Enabled("SaveImg"));
    EXPECT_TRUE(Enabled("NextImg"));
    EXPECT_FALSE(Enabled("PriorImg"));
    Click("NextImg");
    EXPECT_EQ(LabelText(), QStringLiteral("2/2"));
    EXPECT_FALSE(Enabled("UndoImg"));
    EXPECT_TRUE(Enabled("SaveImg")) << "another page has ink";
    EXPECT_TRUE(Enabled("PriorImg"));

    // The host's picture keeps the page buttons and the background button disabled.
    const QString path = FTemp.filePath(QStringLiteral("tmp.jpg"));
    ASSERT_TRUE(SolidPicture(64, 48, 0xFF808080).save(path));
    // The second argument is false here. BackgroundChoices passes true and can then open the
    // background panel, so the disabled background button belongs to this way of opening.
    FForm->OpenImage(path, false);
    EXPECT_FALSE(Enabled("PriorImg"));
    EXPECT_FALSE(Enabled("NextImg"));
    EXPECT_FALSE(Enabled("BoardImg"));
}

TEST_F(BoardToolBar, PicturesHoverAndMarkers) {
    Make(150);
    EXPECT_TRUE(ShowsPicture("PenImg", TbPen, TsOver)) << "the pen is the tool";
    EXPECT_TRUE(ShowsPicture("EraserImg", TbEraser, TsNormal));
    // The hover events are sent straight to the widget, so the result does not depend on where the
    // real pointer rests.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(Child("UndoImg"), &enter);
    EXPECT_TRUE(ShowsPicture("UndoImg", TbUndo, TsOver));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(Child("UndoImg"), &leave);
    EXPECT_TRUE(ShowsPicture("UndoImg", TbUndo, TsNormal));
    QCoreApplication::sendEvent(Child("PenImg"), &leave);
    EXPECT_TRUE(ShowsPicture("PenImg", TbPen, TsOver)) << "leaving keeps the tool's look";

    // Markers frame the chosen items, 2 design units to their left, at the panel's scale.
    FForm->PenImgClick();
    Click("ColorBlueRect");
    Click("Width3Rect");
    Click("ModelSoftImg");
    // The getters return indexes, not colours or pixel widths: the third width reads as 2 and the
    // soft model as 0.
    EXPECT_EQ(FForm->PenColor(), 1);
    EXPECT_EQ(FForm->PenWidth(), 2);
    EXPECT_EQ(FForm->PenModel(), 0);
    EXPECT_TRUE(Child<QWidget>("PenRect")->isVisible()) << "the panel stays open";
    const QRect panel = Geometry("PenRect");
    const struct {
        const char* marker;
        int designX;
    } markers[] = {{"ColorSelectRect", 43}, {"ThicknessSelectRect", 317}, {"ModelSelectRect", 375}};
    // The design offsets are scaled and then rounded, with halves going away from zero: 43 * 1.5 =
    // 64.5 gives 65, 317 * 1.5 = 475.5 gives 476, and 39 * 1.5 = 58.5 gives 59. The width of 45 is
    // 30 design units at 150 %.
    for (const auto& m : markers) {
        const QRect r = Geometry(m.marker);
        EXPECT_EQ(r.x() - panel.x(), qRound(m.designX * 1.5)) << m.marker;
        EXPECT_EQ(r.y() - panel.y(), qRound(39 * 1.5)) << m.marker;
        EXPECT_EQ(r.width(), 45) << m.marker;
    }

    // Eraser panel: the lasso, and the Eraser button brings back the block eraser.
    FForm->EraserImgClick();
    Click("EraserTrapImg");
    // Tool numbers as these tests see them: 0 is the pen, 1 the block eraser and 2 the lasso.
    EXPECT_EQ(FForm->Tool(), 2);
    EXPECT_EQ(Geometry("EraserSelectRect").x() - Geometry("EraserrRect").x(), qRound(43 * 1.5));
    EXPECT_TRUE(ShowsPicture("EraserImg", TbEraser, TsOver));
    FForm->EraserImgClick();
    EXPECT_EQ(FForm->Tool(), 1);
}

TEST_F(BoardToolBar, PanelsToggleAndSitAboveTheirButtons) {
    struct Case {
        int scale;
        QRect bar;
        int buttonWidth;
        QRect pen, eraser, board;
    } cases[] = {
        // x = bar x + button x + button width / 2 - panel width / 2 x scale, truncated; the
        // panel's lower edge on the bar's upper edge.
        {100, {650, 1032, 620, 48}, 60, {775, 950, 449, 82}, {997, 950, 125, 82}, {736, 950, 408, 82}},
        {125, {572, 1020, 775, 60}, 75, {728, 917, 561, 103}, {1006, 917, 156, 103}, {679, 917, 510, 103}},
        {150, {495, 1008, 930, 72}, 90, {683, 885, 674, 123}, {1016, 885, 188, 123}, {624, 885, 612, 123}},
    };
    // Worked at 100 %: the bar is centred, (1920 - 620) / 2 = 650, and the pen button's centre is
    // 650 + 320 + 30 = 1000. Half the panel is 224.5, so its x is 775.5, cut to 775, and its y is
    // 1032 - 82 = 950. At 125 % the height 82 * 1.25 = 102.5 becomes 103, which puts the top at
    // 1020 - 103 = 917.
    for (const Case& c : cases) {
        Reset();
        Make(c.scale);
        EXPECT_EQ(Geometry("BarRect"), c.bar) << c.scale;
        EXPECT_EQ(Geometry("PenImg").size(), QSize(c.buttonWidth, c.bar.height())) << c.scale;
        EXPECT_EQ(Geometry("PenImg").x() - c.bar.x(), c.scale * 320 / 100) << c.scale;
        EXPECT_EQ(Child<QLabel>("PageLabel")->font().pixelSize(), c.scale * 24 / 100);

        Click("PenImg");
        EXPECT_TRUE(Child<QWidget>("PenRect")->isVisible());
        EXPECT_EQ(Geometry("PenRect"), c.pen) << c.scale;
        Click("EraserImg");
        EXPECT_FALSE(Child<QWidget>("PenRect")->isVisible()) << "one panel at a time";
        EXPECT_EQ(Geometry("EraserrRect"), c.eraser) << c.scale;
        Click("BoardImg");
        EXPECT_EQ(Geometry("BoardRect"), c.board) << c.scale;
        EXPECT_TRUE(ShowsPicture("BoardImg", TbBoard, TsOver));
        Click("BoardImg");
        EXPECT_FALSE(Child<QWidget>("BoardRect")->isVisible());
        EXPECT_EQ(FForm->Tool(), 1) << "the background panel leaves the tool";
        // The tool is still the eraser here, so the pair of clicks has to switch to the pen and
        // also leave its panel closed.
        Click("PenImg");
        Click("PenImg");
        EXPECT_FALSE(Child<QWidget>("PenRect")->isVisible());
        EXPECT_EQ(FForm->Tool(), 0);

        // A press on the board hides an open panel; a touch on the open panel draws nothing.
        Click("PenImg");
        auto* touch = TouchDevice();
        // The point is in form coordinates, which suits a touch sequence aimed at the form: at 100
        // % it is (779, 954). It must miss the panel's buttons, or the touch would test a choice
        // instead of the background.
        const QPoint onPanel = c.pen.topLeft() + QPoint(4, 4); // the panel's own background
        QTest::touchEvent(FForm.get(), touch).press(0, onPanel).commit();
        QTest::touchEvent(FForm.get(), touch).release(0, onPanel).commit();
        EXPECT_TRUE(Page().Strokes.empty()) << c.scale;
        // Moves the test's clock well past the touch, so that the mouse press is not simultaneous
        // with it.
        FNow += 1000;
        Press(QPoint(100, 100));
        Release(QPoint(100, 100));
        EXPECT_FALSE(Child<QWidget>("PenRect")->isVisible());
    }
}

TEST_F(BoardToolBar, BackgroundChoices) {
    Make();
    const QString path = FTemp.filePath(QStringLiteral("p.png"));
    ASSERT_TRUE(SolidPicture(960, 540, 0xFF808080).save(path));

    // The screen background on a page that never had a picture does nothing.
    FForm->BoardGreenImgClick(Child("BoardScreenImg"));
    EXPECT_EQ(Page().BackgroundKind, 0);

    FForm->OpenImage(path, true);
    // 960 x 540 fits the 1920 x 1080 board at exactly 2.0, the value that the grid choice below
    // must return to.
    EXPECT_EQ(FForm->Zoom(), 2.0);
    // Opening the panel is enough to turn the page green, before any choice is made. The picture
    // is only put aside: Picture() is null now, yet the screen button brings it back as kind 3.
    Click("BoardImg");
    EXPECT_EQ(Page().BackgroundKind, 0) << "a picture page turns green";
    EXPECT_EQ(FForm->Picture(), nullptr);
    EXPECT_TRUE(Child<QWidget>("BoardRect")->isVisible());
    EXPECT_EQ(Geometry("BkgSelectRect").x() - Geometry("BoardRect").x(), 7);
    Click("BoardScreenImg");
    EXPECT_EQ(Page().BackgroundKind, 3);
    ASSERT_NE(FForm->Picture(), nullptr) << "the picture again";
    EXPECT_EQ(Geometry("BkgSelectRect").x() - Geometry("BoardRect").x(), 115);

    // Any grid choice resets a zoomed view to the fitted one.
    TBoardFormTest::SetView(*FForm, 5.0, 30, 30);
    Click("TypeTianImg");
    EXPECT_EQ(FForm->Zoom(), 2.0);
    EXPECT_EQ(FForm->PanX(), 0);
    EXPECT_EQ(Page().GridType, 1);
    Click("SizeZhongImg");
    // The size is read from both the page and the form, which have to agree after a choice.
    EXPECT_EQ(Page().GridSize, 1);
    EXPECT_EQ(FForm->GridSize(), 1);
    EXPECT_EQ(Geometry("SizeSelectRect").x() - Geometry("BoardRect").x(), 335);
}

TEST_F(BoardToolBar, CloseHandsTheBoardToTheShell) {
    Make();
    Click("PenImg");
    int calls = 0;
    // The handler stands in for the shell: it does the hiding, and the count shows that one click
    // calls it exactly once. It captures the local counter by reference, so it must not be called
    // after this test returns.
    FForm->PenButtonHandler = [&] {
        ++calls;
        FForm->hide();
    };
    Click("CloseImg");
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(FForm->isVisible());
    // The bar and the open pen panel are descendants of the form, and Qt reports a descendant of a
    // hidden window as not visible.
    EXPECT_FALSE(Child<QWidget>("BarRect")->isVisible());
    EXPECT_FALSE(Child<QWidget>("PenRect")->isVisible());
    FForm->show();
    EXPECT_TRUE(Child<QWidget>("BarRect")->isVisible()) << "shown again with the board";
}

} // namespace
