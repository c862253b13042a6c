// The answer detail view on real widgets offscreen: the grid of the side-by-side view, its
// enlarging clicks and keys, the walk of the single-answer view, the zoom and the arrows.
#include "DetailFixture.h"

#include "TIconImage.h"
#include "TImagePlayer.h"
#include "ipc/Messaging.h"

#include <QPushButton>
#include <QTest>

namespace {

using DetailViewTest = DetailFixture;

// Returns container i's rectangle in its parent's coordinates, as QWidget::geometry gives it. The
// caller must pass an index below Items().size().
QRect Geometry(TAnswerDetailForm* form, int i) {
    return form->Items().at(std::size_t(i))->geometry();
}

// Reads the dynamic property Tag, which the tests expect to be 1 while a container is enlarged and
// 0 once it is back in its cell. A container without the property also reads as 0, because an
// invalid QVariant converts to 0.
int EnlargedTag(TAnswerDetailForm* form, int i) {
    return form->Items().at(std::size_t(i))->property("Tag").toInt();
}

// The label's object name depends on the view: numbered per container side by side ("Lbl0",
// "Lbl1"), plain "Lbl" in the single view. The container must hold that label, since the result of
// findChild is dereferenced directly.
QString LabelOf(TAnswerDetailForm* form, int i) {
    const QString name = form->IsSideBySide() ? QStringLiteral("Lbl%1").arg(i) : QStringLiteral("Lbl");
    return form->Items().at(std::size_t(i))->findChild<TTextLabel*>(name)->Text();
}

// Finds the answer widget by its numbered name, which the side-by-side view uses; the single
// view's text label is plain "Memo", so tests of that view look it up themselves. The result is
// null when container i has no such child.
QWidget* ContentOf(TAnswerDetailForm* form, int i) {
    return form->Items().at(std::size_t(i))->findChild<QWidget*>(QStringLiteral("Memo%1").arg(i));
}

// Sends the key to the form itself rather than to an answer widget. The click is delivered
// synchronously, so callers check the outcome on the next line without waiting.
void Key(TAnswerDetailForm* form, Qt::Key key) {
    QTest::keyClick(form, key);
}

} // namespace

// A client area of 1000 x 700: n answers, how many containers, and the rectangles of some.
TEST_F(DetailViewTest, TheSideBySideGridIsSquareAndShowsAtMostSixteen) {
    struct Case {
        int answers;
        int shown;
        std::vector<std::pair<int, QRect>> cells;
    };
    // The expected cells follow from an answer area of 990 x 600 at (5, 47), split into the
    // smallest square grid that holds the answers, with 2 pixels left free on each side of a cell.
    // For 5 answers the grid is 3 x 3: a cell is 330 x 200, a container 326 x 196, and container 4
    // (row 1, column 1) starts at x = 5 + 330 + 2 = 337 and y = 47 + 200 + 2 = 249. In the 4 x 4
    // grid 990 / 4 truncates to 247, hence the width 243 and x = 5 + 3 * 247 + 2 = 748.
    const Case cases[] = {
        // Two use the top row of a 2 x 2 grid.
        {2, 2, {{0, {7, 49, 491, 296}}, {1, {502, 49, 491, 296}}}},
        // Three leave the bottom right cell empty.
        {3, 3, {{2, {7, 349, 491, 296}}}},
        {4,
         4,
         {{0, {7, 49, 491, 296}},
          {1, {502, 49, 491, 296}},
          {2, {7, 349, 491, 296}},
          {3, {502, 349, 491, 296}}}},
        {5, 5, {{0, {7, 49, 326, 196}}, {2, {667, 49, 326, 196}}, {4, {337, 249, 326, 196}}}},
        {17, 16, {{0, {7, 49, 243, 146}}, {15, {748, 499, 243, 146}}}},
    };
    for (const Case& c : cases) {
        TAct* act = AddQuestion(omx3::MT_TEXT);
        std::vector<TAnswer*> answers;
        for (int i = 0; i < c.answers; ++i)
            answers.push_back(Text(act, i));
        TAnswerDetailForm* form = OpenSideBySide(omx3::MT_TEXT, answers);
        // All rectangles above hold only for this client size, so a different one ends the test
        // before the cells are compared.
        ASSERT_EQ(form->size(), QSize(1000, 700));
        ASSERT_EQ(int(form->Items().size()), c.shown) << c.answers;
        for (const auto& [i, rect] : c.cells)
            EXPECT_EQ(Geometry(form, i), rect) << c.answers << " answers, container " << i;
        EXPECT_EQ(LabelOf(form, 0), QStringLiteral("A: 学生101"));
        // The letter follows the container and the name follows the student: with 17 answers the
        // last container shown is number 15, labelled "P: 学生116".
        EXPECT_EQ(LabelOf(form, c.shown - 1), QString(QChar(u'A' + c.shown - 1)) + QStringLiteral(": ") +
                                                  QStringLiteral("学生%1").arg(100 + c.shown));
        EXPECT_EQ(static_cast<TTextLabel*>(ContentOf(form, 1))->Text(), QStringLiteral("答案1"));
        // Answers and labels keep their place; the labels 60 above the bottom.
        EXPECT_EQ(form->Items().front()->findChild<TTextLabel*>(QStringLiteral("Lbl0"))->pos(),
                  QPoint(12, Geometry(form, 0).height() - 60));
        // Each case opens a view of its own, so this one is destroyed before the next case starts.
        delete form;
    }
}

// With a single answer the side-by-side view drops the letter prefix and shows the name with the
// two vote choices, the same text as in the single-answer view. Student index 2 carries the name
// 学生103, because names count from 101.
TEST_F(DetailViewTest, OneSelectedAnswerIsLabelledForAVoteOfTwo) {
    TAct* act = AddQuestion(omx3::MT_TEXT);
    TAnswerDetailForm* form = OpenSideBySide(omx3::MT_TEXT, {Text(act, 2)});
    EXPECT_EQ(LabelOf(form, 0), QStringLiteral("学生103 A 支持 B 反对"));
    EXPECT_FALSE(form->PriorImg->isVisible());
    EXPECT_FALSE(form->NextImg->isVisible());
    EXPECT_FALSE(form->SetCorrectBtn->isEnabled());
    EXPECT_FALSE(form->AnnounceBtn->isEnabled());
    EXPECT_TRUE(form->VoteBtn->isEnabled());
}

// Clicks reach the answers through the frame that lies over them: a click enlarges an answer
// over the whole area, a click on it puts every answer back; the keys move the enlarged one.
TEST_F(DetailViewTest, ClicksAndKeysEnlargeOneAnswerAtATime) {
    TAct* act = AddQuestion(omx3::MT_TEXT);
    std::vector<TAnswer*> answers;
    for (int i = 0; i < 4; ++i)
        answers.push_back(Text(act, i));
    TAnswerDetailForm* form = OpenSideBySide(omx3::MT_TEXT, answers);
    // The whole answer area without the 2-pixel margin of the grid cells, which is why it starts
    // at (5, 47) and not at (7, 49).
    const QRect whole(5, 47, 990, 600);
    // Gives the index of the container tagged as enlarged, or -1 when there is none. If several
    // were tagged it would give the highest, so the step loop below checks separately that the
    // previous one was reset.
    const auto enlarged = [&] {
        int k = -1;
        for (int i = 0; i < 4; ++i)
            if (EnlargedTag(form, i) == 1) k = i;
        return k;
    };

    // Without an enlarged answer the keys do nothing.
    Key(form, Qt::Key_Right);
    EXPECT_EQ(enlarged(), -1);
    EXPECT_EQ(Geometry(form, 0), QRect(7, 49, 491, 296));

    ClickAt(ContentOf(form, 1), QPoint(100, 100));
    // The click's effect is awaited through the event loop, whereas the key steps below are
    // checked at once.
    ASSERT_TRUE(ProcessUntil([&] { return enlarged() == 1; }, 5000));
    EXPECT_EQ(Geometry(form, 1), whole);

    struct Step {
        Qt::Key key;
        int expected;
    };
    const Step steps[] = {
        {Qt::Key_Right, 2}, {Qt::Key_Down, 3}, {Qt::Key_PageDown, 3}, // the last stays
        {Qt::Key_Space, 3}, {Qt::Key_A, 3},                           // not a navigation key
        {Qt::Key_Left, 2},  {Qt::Key_Up, 1},   {Qt::Key_PageUp, 0},   {Qt::Key_Left, 0},
    };
    // Container 1 was enlarged by the click, so the walk starts there. The steps run in sequence
    // and each depends on the one before: 1, 2, 3, then 3 while PageDown, Space and A change
    // nothing, then back to 0, where the last Left has no effect.
    int before = 1;
    for (const Step& s : steps) {
        Key(form, s.key);
        EXPECT_EQ(enlarged(), s.expected) << "key " << s.key;
        EXPECT_EQ(Geometry(form, s.expected), whole);
        if (before != s.expected) {
            EXPECT_EQ(EnlargedTag(form, before), 0) << "the one before went back to its cell";
        }
        before = s.expected;
    }
    // The walk ended on container 0, so container 1 must be back in its own cell, in position as
    // well as in tag.
    EXPECT_EQ(Geometry(form, 1), QRect(502, 49, 491, 296));

    // A click on the enlarged answer puts all back.
    ClickAt(ContentOf(form, 0), QPoint(400, 300));
    ASSERT_TRUE(ProcessUntil([&] { return enlarged() == -1; }, 5000));
    EXPECT_EQ(Geometry(form, 0), QRect(7, 49, 491, 296));

    // The bar's buttons still take their clicks over the answers' area.
    QPointer<TAnswerDetailForm> view = form;
    ClickAt(form->CloseBtn, QPoint(10, 10));
    EXPECT_TRUE(ProcessUntil([&] { return view.isNull(); }, 5000));
}

// A double click begins with an ordinary click, which on its own would enlarge the answer; the
// view must close all the same. Both kinds are tried because the widget under the pointer differs:
// a text label in one, the image inside a TImagePlayer in the other.
TEST_F(DetailViewTest, ADoubleClickOnAnAnswerClosesTheView) {
    for (const qint32 kind : {qint32(omx3::MT_TEXT), qint32(omx3::MT_IMAGE)}) {
        TAct* act = AddQuestion(kind);
        const std::vector<TAnswer*> answers = kind == omx3::MT_TEXT
                                                  ? std::vector<TAnswer*>{Text(act, 0), Text(act, 1)}
                                                  : std::vector<TAnswer*>{Picture(act, 0), Picture(act, 1)};
        // The view destroys itself on closing, so it is held by a QPointer, which turns null at
        // that moment and can be polled.
        QPointer<TAnswerDetailForm> form = OpenSideBySide(kind, answers);
        QWidget* target =
            kind == omx3::MT_TEXT ? ContentOf(form, 1) : static_cast<TImagePlayer*>(form->Items()[1])->Img;
        // The event goes to the native window at the target's position, not to the target widget,
        // so it takes the route of a real click through whatever lies on top of the answer.
        QTest::mouseDClick(form->windowHandle(), Qt::LeftButton, {},
                           target->mapTo(form, target->rect().center()));
        EXPECT_TRUE(ProcessUntil([&] { return form.isNull(); }, 5000)) << kind;
        EXPECT_TRUE(AnswerDetailForm.isNull());
    }
}

// Zooming in multiplies the size by 1.2 and zooming out by 0.8. Each result is truncated to an
// integer, kept within 8 to 64, and used as the start of the next step: 36 gives 43.2, so 43, then
// 51.6, so 51.
TEST_F(DetailViewTest, TheTextSizeZoomsInStepsBetweenEightAndSixtyFour) {
    TAct* act = AddQuestion(omx3::MT_TEXT);
    TAnswerDetailForm* form = OpenSideBySide(omx3::MT_TEXT, {Text(act, 0), Text(act, 1), Text(act, 2)});
    ASSERT_TRUE(form->ZoomInImg->isVisible());
    const auto sizes = [&] {
        std::vector<int> s;
        for (int i = 0; i < 3; ++i)
            s.push_back(int(static_cast<TTextLabel*>(ContentOf(form, i))->FontSize()));
        return s;
    };
    EXPECT_EQ(sizes(), std::vector<int>(3, 36));
    // The fourth step would reach 73 from 61 and stops at 64; the fifth shows that the limit
    // holds.
    for (int expected : {43, 51, 61, 64, 64}) {
        form->ZoomInBtnClick();
        EXPECT_EQ(form->FontSize(), expected);
        EXPECT_EQ(sizes(), std::vector<int>(3, expected));
    }
    // The way down does not revisit the sizes of the way up, since 64 * 0.8 gives 51 and then 40.
    // From 9 the next step would be 7, so it stops at 8.
    for (int expected : {51, 40, 32, 25, 20, 16, 12, 9, 8, 8}) {
        form->ZoomOutBtnClick();
        EXPECT_EQ(form->FontSize(), expected);
    }
    EXPECT_EQ(sizes(), std::vector<int>(3, 8));
}

// Arrows, keys and labels of the single-answer view over three answers.
TEST_F(DetailViewTest, TheSingleViewWalksTheAnswersInTileOrder) {
    TAct* act = AddQuestion(omx3::MT_TEXT);
    // The order differs from the student order on purpose of the check: index 0 is student 103,
    // index 1 is 101 and index 2 is 104, so a view that sorted its answers would fail.
    const std::vector<TAnswer*> answers = {Text(act, 2), Text(act, 0), Text(act, 3)};
    TAnswerDetailForm* form = OpenSingle(act, answers, 1);
    ASSERT_FALSE(form->IsSideBySide());
    EXPECT_TRUE(form->SetCorrectBtn->isEnabled());
    EXPECT_FALSE(form->AnnounceBtn->isEnabled());
    // Looked up once and used for all steps, so the view must change the text of this label while
    // walking and not replace the widget.
    auto* memo = form->Items().front()->findChild<TTextLabel*>(QStringLiteral("Memo"));
    ASSERT_NE(memo, nullptr);

    struct Step {
        Qt::Key key; // 0: the state as opened
        int index;
    };
    // Right, Down and PageDown go forward, Left, Up and PageUp go back, and Home is ignored. The
    // walk stops at either end without wrapping: Down at index 2 stays at 2, Left at index 0 stays
    // at 0.
    const Step steps[] = {{Qt::Key(0), 1},     {Qt::Key_Right, 2}, {Qt::Key_Down, 2}, {Qt::Key_Home, 2},
                          {Qt::Key_PageUp, 1}, {Qt::Key_Up, 0},    {Qt::Key_Left, 0}, {Qt::Key_PageDown, 1}};
    const QString texts[] = {QStringLiteral("答案2"), QStringLiteral("答案0"), QStringLiteral("答案3")};
    const QString names[] = {QStringLiteral("学生103"), QStringLiteral("学生101"), QStringLiteral("学生104")};
    for (const Step& s : steps) {
        if (s.key) Key(form, s.key);
        EXPECT_EQ(form->Index(), s.index) << s.key;
        EXPECT_EQ(memo->Text(), texts[s.index]);
        EXPECT_EQ(LabelOf(form, 0), names[s.index] + QStringLiteral(" A 支持 B 反对"));
        EXPECT_EQ(form->PriorImg->isVisible(), s.index > 0) << s.index;
        EXPECT_EQ(form->NextImg->isVisible(), s.index < 2) << s.index;
    }
    // The arrows take clicks over the answer.
    ClickAt(form->NextImg, form->NextImg->rect().center());
    // The steps above ended at index 1, so one click forward reaches the last answer and one click
    // back returns to 1.
    EXPECT_EQ(form->Index(), 2);
    ClickAt(form->PriorImg, form->PriorImg->rect().center());
    EXPECT_EQ(form->Index(), 1);
    // The single answer fills the answer area, less the grid's gap.
    EXPECT_EQ(form->Items().front()->geometry(), QRect(7, 49, form->width() - 14, form->height() - 104));
}

// The only answer is both first and last, so neither arrow shows and a forward key leaves the
// index at 0.
TEST_F(DetailViewTest, OneAnswerHidesBothArrows) {
    TAct* act = AddQuestion(omx3::MT_TEXT);
    TAnswerDetailForm* form = OpenSingle(act, {Text(act, 0)}, 0);
    EXPECT_FALSE(form->PriorImg->isVisible());
    EXPECT_FALSE(form->NextImg->isVisible());
    Key(form, Qt::Key_Right);
    EXPECT_EQ(form->Index(), 0);
}

// A picture whose file has not arrived leaves the last picture shown; name and arrows move on.
TEST_F(DetailViewTest, APictureNotYetReceivedLeavesTheLastOneShown) {
    TAct* act = AddQuestion(omx3::MT_IMAGE);
    TAnswer* first = Picture(act, 0, {400, 300}, Qt::red);
    TAnswer* missing = Picture(act, 1, {400, 300}, Qt::blue);
    {
        // Picture() has already written the file and marked the transfer complete. Removing the
        // file afterwards leaves an answer whose picture cannot be loaded even though its state
        // says it is there.
        TModelLock lock;
        QFile::remove(missing->answerData->GetFilePath());
    }
    TAnswerDetailForm* form = OpenSingle(act, {first, missing}, 0);
    EXPECT_TRUE(form->AnnounceBtn->isEnabled());
    auto* player = dynamic_cast<TImagePlayer*>(form->Items().front());
    ASSERT_NE(player, nullptr);
    // JPEG is lossy, so the colour is compared with red within a tolerance of 8. The pixel read
    // here then serves as the exact reference after the move, because the bitmap itself must stay
    // untouched.
    const QRgb red = player->Img->Bitmap().pixel(10, 10);
    EXPECT_TRUE(Near(red, qRgb(255, 0, 0), 8)) << Hex(red).toStdString();
    form->NextImgClick();
    EXPECT_EQ(form->Index(), 1);
    EXPECT_EQ(player->Img->Bitmap().pixel(10, 10), red);
    EXPECT_EQ(LabelOf(form, 0), QStringLiteral("学生102 A 支持 B 反对"));
    EXPECT_FALSE(form->NextImg->isVisible());
}

TEST_F(DetailViewTest, ThePictureZoomsAndTurns) {
    TAct* act = AddQuestion(omx3::MT_IMAGE);
    TAnswerDetailForm* form = OpenSingle(act, {Picture(act, 0, {400, 300})}, 0);
    auto* player = static_cast<TImagePlayer*>(form->Items().front());
    const QSize fitted = player->Img->size();
    ASSERT_GT(fitted.width(), 0);
    form->ZoomInBtnClick();
    // Integer arithmetic: a fitted width of 401 would become 50125 / 100 = 501.
    EXPECT_EQ(player->Img->width(), fitted.width() * 125 / 100);
    form->ZoomOutBtnClick();
    // Kept as the reference for the next zoom out, because this size may be a pixel off the fitted
    // one: 501 / 1.25 is 400.8, which truncates to 400 and not 401.
    const QSize back = player->Img->size();
    EXPECT_NEAR(back.width(), fitted.width(), 1); // each step truncates
    form->ZoomOutBtnClick();                      // already at the first step
    EXPECT_EQ(player->Img->size(), back);

    auto* turn = player->findChild<TIconImage*>(QStringLiteral("TurnLeftImg"));
    ASSERT_NE(turn, nullptr);
    // The button is 48 pixels square, centred horizontally, with its top 88 above the player's
    // bottom edge, which leaves 40 pixels below it. The click at (24, 24) therefore hits its
    // middle.
    EXPECT_EQ(turn->geometry(), QRect((player->width() - 48) / 2, player->height() - 88, 48, 48));
    ClickAt(turn, QPoint(24, 24));
    // A quarter turn swaps the sides of the bitmap itself, 400 x 300 to 300 x 400, whatever size
    // the picture is displayed at.
    EXPECT_EQ(player->Img->Bitmap().size(), QSize(300, 400));
}

TEST_F(DetailViewTest, AnotherReplyKindOpensNoView) {
    TAct* act = AddQuestion(omx3::MT_TEXT);
    TAnswer* answer = Text(act, 0);
    // This overload takes the reply kind directly. ADD_FAILURE is reached only if the call returns
    // without throwing, and the message must match to the letter.
    for (const qint32 kind : {0, 3, 7}) {
        try {
            OpenAnswerDetailForm(kind, Refs({answer}));
            ADD_FAILURE() << kind;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Unknow ReplyType");
        }
        EXPECT_TRUE(AnswerDetailForm.isNull());
    }
    // A choice question has no reply kind.
    TAct* choice = AddAct(omx3::OPTION_QUESTION);
    TModelRef<TAct> ref;
    TModelRef<TContent> content;
    {
        // The references are made under the model lock, which is released at the end of the block,
        // before the view is opened.
        TModelLock lock;
        ref = TModelRef<TAct>(choice);
        content = TModelRef<TContent>(choice->content.get());
    }
    // Here the act and its content are passed instead of a kind, so the refusal is checked for the
    // single-answer overload too. Afterwards neither the global pointer nor a window search may
    // find a view.
    EXPECT_THROW(OpenAnswerDetailForm(ref, content, Refs({answer}), 0), std::runtime_error);
    EXPECT_TRUE(AnswerDetailForm.isNull());
    EXPECT_EQ(omx::platform::FindWindow(HostAnswerView.Class(), HostAnswerView.Title()), 0u);
}

// The shell finds the view by class and caption, shown or hidden, and not after it closed.
TEST_F(DetailViewTest, TheShellFindsTheViewAlsoWhileHidden) {
    TAct* act = AddQuestion(omx3::MT_TEXT);
    QPointer<TAnswerDetailForm> form = OpenSingle(act, {Text(act, 0)}, 0);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("答案"));
    EXPECT_NE(omx::platform::FindWindow(HostAnswerView.Class(), HostAnswerView.Title()), 0u);
    // Hiding must not destroy the native window or clear the global pointer; only closing does
    // both.
    form->hide();
    EXPECT_NE(omx::platform::FindWindow(HostAnswerView.Class(), HostAnswerView.Title()), 0u);
    EXPECT_EQ(AnswerDetailForm.data(), form.data());
    form->CloseBtnClick();
    // The close handler is called directly, but the form may be destroyed later from the event
    // loop, so the test waits for the pointer to turn null before searching for the window again.
    ASSERT_TRUE(ProcessUntil([&] { return form.isNull(); }, 5000));
    EXPECT_TRUE(AnswerDetailForm.isNull());
    EXPECT_EQ(omx::platform::FindWindow(HostAnswerView.Class(), HostAnswerView.Title()), 0u);
}
