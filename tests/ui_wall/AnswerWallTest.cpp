// The wall on real widgets: what it builds for each content, its counter and orders as the
// model changes, its two views and the layout memory, selection and the hand-over to the
// detail view, and the coalescing of rebuild requests.
#include "WallFixture.h"

#include "ModalDriver.h"
#include "RequestFixture.h"
#include "TSubject.h"
#include "TilePictures.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSpinBox>
#include <QThreadPool>

namespace {

void ClickTile(TAnswerFrame* tile) {
    tile->OnClick(tile);
}

} // namespace

class AnswerWallTest : public TWallTest {};

TEST_F(AnswerWallTest, BuildsOneTilePerStudentOrGroupForEveryContent) {
    Lesson(6, 2);
    TAct* choice = Choice(0, 5);
    TAct* open = Open(0, 5);
    TAct* paper =
        AddAct([](TAct* act) { return std::make_unique<TPaperContent>(act, 9, QStringLiteral("p")); });
    TAct* work =
        AddAct([](TAct* act) { return std::make_unique<TGroupworkContent>(act, 10, QStringLiteral("g")); });
    Groups(3);
    TAct* grouped = Open(1, 5);
    const struct {
        const char* name;
        TAct* act;
        int tiles;
        bool groupTiles;
        QStringList orders;
        bool chart;
    } cases[] = {
        {"choice without a correct answer",
         choice,
         6,
         false,
         {"学号/组号排序", "签到排序", "答题顺序"},
         true},
        {"open question", open, 6, false, {"学号/组号排序", "签到排序", "答题顺序"}, false},
        {"paper", paper, 6, false, {"学号/组号排序"}, false},
        {"group work: a tile per group", work, 3, true, {"学号/组号排序"}, false},
        {"answered by groups", grouped, 3, true, {"学号/组号排序", "签到排序", "答题顺序"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<TAnswerForm> wall = OpenWall(c.act);
        EXPECT_EQ(int(wall->Tiles().size()), c.tiles);
        EXPECT_EQ(wall->GroupTiles(), c.groupTiles);
        QStringList orders;
        for (int i = 0; i < wall->OrderCbox->count(); ++i)
            orders << wall->OrderCbox->itemText(i);
        EXPECT_EQ(orders, c.orders);
        EXPECT_EQ(wall->ChartBtn->isEnabled(), c.chart);
        EXPECT_EQ(wall->CloseBtn->text(), QStringLiteral("结束答题"));
        EXPECT_EQ(wall->Tiles().front()->objectName(), QStringLiteral("AnswerFrame_0"));
        wall->ExitBtnClick();
        ASSERT_TRUE(ProcessUntil([&] { return wall.isNull() && AnswerForm.isNull(); }));
    }
}

TEST_F(AnswerWallTest, CounterFollowsTheAnswers) {
    Lesson(40, 12);
    TAct* open = Open(0, 5);
    for (int i = 1; i <= 5; ++i)
        Answer(open, i, QStringLiteral("answer %1").arg(i));
    TAnswerForm* wall = OpenWall(open);
    EXPECT_EQ(wall->CntLabel->text(), QStringLiteral("提交:   5  签到:  12  总计:  40"));
    Answer(open, 6, QStringLiteral("0")); // "0" is no answer
    Answer(open, 7, QStringLiteral("late"));
    ASSERT_TRUE(Rebuilt(*wall));
    EXPECT_EQ(wall->CntLabel->text(), QStringLiteral("提交:   6  签到:  12  总计:  40"));
    delete wall;

    // A paper of two choice items and one open item: 7 answered all, 3 some.
    TPaperContent* content = nullptr;
    TAct* paper = AddAct([&](TAct* act) {
        auto made = std::make_unique<TPaperContent>(act, 9, QStringLiteral("p"));
        made->AddItem(1, Options(made.get(), 4));
        made->AddItem(2, Options(made.get(), 4));
        made->AddItem(3, Reply(made.get()));
        content = made.get();
        return made;
    });
    auto answerItems = [&](int student, int items) {
        TModelLock lock;
        int k = 0;
        for (const auto& [seq, item] : *content->subItems) {
            if (k++ >= items) break;
            if (auto* choice = dynamic_cast<TOptionQuestionContent*>(item->content.get()))
                choice->PutChoice(RosterStudent(student), QStringLiteral("1000"));
            else
                static_cast<TReplyQuestionContent*>(item->content.get())
                    ->PutReply(RosterStudent(student), omx3::MT_TEXT, QStringLiteral("x"), QString());
        }
    };
    for (int i = 1; i <= 7; ++i)
        answerItems(i, 3);
    for (int i = 8; i <= 10; ++i)
        answerItems(i, i - 7 < 3 ? i - 7 : 2);
    wall = OpenWall(paper);
    EXPECT_EQ(wall->CntLabel->text(), QStringLiteral("提交: 10(3未完成)  签到:  12  总计:  40"));
    for (int i = 8; i <= 10; ++i)
        answerItems(i, 3);
    ASSERT_TRUE(Rebuilt(*wall));
    EXPECT_EQ(wall->CntLabel->text(), QStringLiteral("提交: 10  签到:  12  总计:  40"));
    delete wall;

    // By groups: the groups that answered among all the lesson's groups.
    Groups(8);
    TAct* grouped = Open(1, 5);
    for (int i = 1; i <= 3; ++i)
        Answer(grouped, i, QStringLiteral("group answer"));
    wall = OpenWall(grouped);
    EXPECT_EQ(wall->CntLabel->text(), QStringLiteral("提交: 3  总计: 8"));
}

TEST_F(AnswerWallTest, OrdersAndANewStudent) {
    Lesson(12);
    TAct* choice = Choice(0, 5, 4, QStringLiteral("0100"));
    // s3 first and right, s11 later and right, s2 last and wrong.
    Answer(choice, 3, QStringLiteral("0100"), 1.0);
    Answer(choice, 11, QStringLiteral("0100"), 2.0);
    Answer(choice, 2, QStringLiteral("1000"), 3.0);
    TAnswerForm* wall = OpenWall(choice);
    ASSERT_EQ(wall->OrderCbox->count(), 4) << "a correct answer is set: all four orders";
    EXPECT_EQ(Order(*wall).mid(0, 5), QStringList({"s1", "s10", "s11", "s12", "s2"}));
    wall->OrderCbox->setCurrentIndex(woAnswerTime);
    EXPECT_EQ(Order(*wall).mid(0, 4), QStringList({"s3", "s11", "s2", "s1"}));
    wall->OrderCbox->setCurrentIndex(woCorrectFirst);
    EXPECT_EQ(Order(*wall).mid(0, 4), QStringList({"s3", "s11", "s2", "s1"})) << "running: by time";
    {
        TModelLock lock;
        choice->ScoreAnswers();
        choice->Finish();
    }
    ASSERT_TRUE(Rebuilt(*wall));
    EXPECT_EQ(Order(*wall).mid(0, 4), QStringList({"s3", "s11", "s2", "s1"}));
    {
        // The teacher's own marks decide once the act has ended.
        TModelLock lock;
        ChoiceOf(choice)->GetAnswer(RosterStudent(2))->score = 9;
    }
    ASSERT_TRUE(Rebuilt(*wall));
    EXPECT_EQ(Order(*wall).mid(0, 4), QStringList({"s2", "s3", "s11", "s1"}));
    EXPECT_EQ(wall->CloseBtn->text(), QStringLiteral("开启延迟答题"));

    // A student who joins later gets a tile named after the tiles before it, laid out at once.
    {
        TModelLock lock;
        CurrentSubject->CreateStudent(QStringLiteral("s0"), QStringLiteral("新同学"), QString());
    }
    wall->OrderCbox->setCurrentIndex(woNumber);
    ASSERT_TRUE(Rebuilt(*wall));
    ASSERT_EQ(wall->Tiles().size(), 13u);
    EXPECT_EQ(wall->Tiles().front()->objectName(), QStringLiteral("AnswerFrame_12"));
    EXPECT_EQ(wall->Tiles().front()->pos(), QPoint(0, 0));
    EXPECT_EQ(wall->Tiles()[1]->pos(), QPoint(211, 0)) << "the others moved one place on";
}

TEST_F(AnswerWallTest, ViewsAndLayoutMemory) {
    Lesson(40);
    TAct* open = Open(0, 5);
    TAnswerForm* wall = OpenWall(open);
    wall->showNormal();
    wall->resize(1300, 800);
    ASSERT_TRUE(ProcessUntil([&] { return wall->AnswerSbox->viewport()->width() > 1000; }));
    const QSize area = wall->AnswerSbox->viewport()->size();
    const int columns = area.width() / 211;
    EXPECT_EQ(wall->Tiles()[std::size_t(columns)]->pos(), QPoint(0, 197))
        << "tile view: rows of touching tiles";

    wall->StretchImgClick();
    EXPECT_FALSE(wall->TileView());
    EXPECT_EQ(wall->TileImg->Tag, 0);
    EXPECT_EQ(wall->StretchImg->Tag, 10001);
    ProcessUntil([] { return false; }, 50);
    const QSize stretched = wall->AnswerSbox->viewport()->size();
    const TWallLayout expected = AnswerWallLayout(QSizeF(stretched), QSizeF(211, 197), 40, false);
    EXPECT_EQ(wall->Tiles().back()->pos(), expected.Spots.back().Pos.toPoint());
    const QRect last = wall->Tiles().back()->geometry();
    EXPECT_LE(last.bottom(), stretched.height()) << "every tile inside the visible area";

    // Rebuilds without a size change place nothing.
    const int layouts = wall->LayoutCount();
    ASSERT_TRUE(Rebuilt(*wall));
    EXPECT_EQ(wall->LayoutCount(), layouts);

    // Narrower than 621: the tiles stay where they are.
    const QPoint before = wall->Tiles().back()->pos();
    wall->resize(600, 800);
    ProcessUntil([] { return false; }, 100);
    EXPECT_EQ(wall->Tiles().back()->pos(), before);

    wall->resize(1300, 800);
    wall->TileImgClick();
    EXPECT_TRUE(wall->TileView());
    EXPECT_EQ(wall->TileImg->Tag, 10000);
    EXPECT_EQ(wall->StretchImg->Tag, 1);

    // A second wall keeps a memory of its own: its first layout runs although the size is
    // the same as the first wall's.
    delete wall;
    wall = OpenWall(open);
    wall->resize(1300, 800);
    ProcessUntil([] { return false; }, 100);
    EXPECT_GT(wall->LayoutCount(), 0);
    EXPECT_EQ(wall->Tiles()[1]->pos(), QPoint(211, 0));
}

TEST_F(AnswerWallTest, SelectionAndTheDetailView) {
    Lesson(5);
    TAct* open = Open(0, 5);
    Answer(open, 2, QStringLiteral("two"));
    Answer(open, 4, QStringLiteral("four"));
    Answer(open, 5, QStringLiteral("five"));
    QPointer<TAnswerForm> wall = OpenWall(open);
    const auto& tiles = wall->Tiles(); // s1..s5
    ClickTile(tiles[0]);
    EXPECT_FALSE(tiles[0]->Selected()) << "no answer, no selection";
    EXPECT_FALSE(wall->ShowBtn->isEnabled());
    ClickTile(tiles[1]);
    EXPECT_TRUE(tiles[1]->Selected());
    EXPECT_TRUE(wall->ShowBtn->isEnabled());
    ClickTile(tiles[1]);
    EXPECT_FALSE(tiles[1]->Selected());
    EXPECT_FALSE(wall->ShowBtn->isEnabled());

    // A double click without an answer does nothing; with one the view opens over all answers.
    tiles[0]->OnDblClick(tiles[0]);
    EXPECT_TRUE(AnswerDetailForm.isNull());
    tiles[3]->OnDblClick(tiles[3]);
    ASSERT_FALSE(AnswerDetailForm.isNull());
    EXPECT_TRUE(wall->isHidden());
    EXPECT_TRUE(tiles[3]->Selected());
    EXPECT_FALSE(tiles[1]->Selected());
    // The view's close brings the wall back.
    AnswerDetailForm->close();
    ASSERT_TRUE(ProcessUntil([&] { return AnswerDetailForm.isNull() && wall->isVisible(); }));

    // Two selected: the view of the selection.
    ClickTile(tiles[1]);
    ClickTile(tiles[4]);
    wall->ShowBtnClick();
    ASSERT_FALSE(AnswerDetailForm.isNull());
    EXPECT_TRUE(wall->isHidden());
}

// The tiles show their answers from their creation, before the wall is shown or rebuilt: its
// first paint has them, and its pictures decode while it is shown. No tile makes a score box
// until scoring asks for one.
TEST_F(AnswerWallTest, TilesShowTheirAnswersBeforeTheFirstRebuild) {
    Lesson(3);
    TAct* texts = Open(0, 5);
    Answer(texts, 2, QStringLiteral("two"));
    TAct* pictures = Open(0, 5, omx3::MT_IMAGE);
    QString folder;
    {
        TModelLock lock;
        folder = pictures->AnswerDir() + u'/';
    }
    QDir().mkpath(folder);
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::yellow);
    ASSERT_TRUE(image.save(folder + QStringLiteral("s1.jpg"), "JPG", 85));
    {
        TModelLock lock;
        ReplyOf(pictures)->PutReply(RosterStudent(1), omx3::MT_IMAGE, QString(), QStringLiteral("s1.jpg"));
    }
    {
        TAnswerForm wall(nullptr, texts);
        ASSERT_EQ(wall.Tiles().size(), 3u);
        EXPECT_EQ(wall.RebuildCount(), 0);
        EXPECT_EQ(wall.Tiles()[1]->AnswerText->Text(), QStringLiteral("two"));
        EXPECT_TRUE(wall.Tiles()[0]->AnswerText->Text().isEmpty());
        for (const TAnswerFrame* tile : wall.Tiles())
            EXPECT_EQ(tile->findChild<QSpinBox*>(), nullptr);
    }
    TAnswerForm wall(nullptr, pictures);
    ASSERT_EQ(wall.Tiles().size(), 3u);
    EXPECT_GT(wall.Tiles()[0]->LastPictureAge(), 0) << "the decode was asked for";
    EXPECT_EQ(wall.Tiles()[1]->LastPictureAge(), -1) << "no answer, no decode";
    EXPECT_EQ(wall.RebuildCount(), 0);
    ASSERT_TRUE(ProcessUntil([&] { return !wall.Tiles()[0]->AnswerImg->Bitmap().isNull(); }));
    wall.Tiles()[0]->SetScoreVisible(true);
    EXPECT_NE(wall.Tiles()[0]->findChild<QSpinBox*>(), nullptr);
}

// A wall larger than its box opens with the tiles of its visible area made and shown; the
// others are made and shown in later passes. A scroll that comes first finds its tiles at once,
// drawn as they are once everything has settled; the scroll range is the whole wall's from the
// open on.
TEST_F(AnswerWallTest, OpensWithWhatItShowsAndTheRestOnTheirWay) {
    constexpr int Class = 200;
    Lesson(Class);
    TAct* open = Open(0, 5);
    for (int i = 1; i <= Class; ++i)
        Answer(open, i, QStringLiteral("answer %1").arg(i));
    auto* wall = new TAnswerForm(nullptr, open);
    wall->show();
    QWidget* viewport = wall->AnswerSbox->viewport();
    const QRect inView(QPoint(0, 0), viewport->size());
    const auto& tiles = wall->Tiles();
    ASSERT_LT(tiles.size(), std::size_t(Class)) << "the rest are made in later passes";
    const int columns = TileColumns(viewport->width(), 211);
    const int rows = (Class + columns - 1) / columns;
    EXPECT_EQ(wall->AnswerSbox->widget()->height(), rows * 197) << "the whole wall's height";
    int shown = 0;
    for (const TAnswerFrame* tile : tiles) {
        const bool visible = tile->geometry().intersects(inView);
        EXPECT_EQ(!tile->isHidden(), visible) << tile->objectName().toStdString();
        shown += visible;
    }
    EXPECT_GE(shown, columns * (viewport->height() / 197)) << "every spot in view has its tile";

    // To the end before any later pass: the tiles there are made and shown for the paint.
    QScrollBar* bar = wall->AnswerSbox->verticalScrollBar();
    bar->setValue(bar->maximum());
    ASSERT_EQ(tiles.size(), std::size_t(Class));
    EXPECT_FALSE(tiles.back()->isHidden());
    QString last;
    {
        TModelLock lock;
        last = tiles.back()->Student()->account.mid(1);
    }
    EXPECT_EQ(tiles.back()->AnswerText->Text(), QStringLiteral("answer ") + last);
    const QImage early = viewport->grab().toImage();

    ASSERT_TRUE(ProcessUntil([&] {
        return wall->RebuildCount() > 0 &&
               std::none_of(tiles.begin(), tiles.end(),
                            [](const TAnswerFrame* tile) { return tile->isHidden(); });
    }));
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(viewport->grab().toImage(), early);
}

// The wall closed while its pictures decode: the decodes still to come are skipped, those on
// their way find no tile, and nothing of the tiles is left (the sanitizers watch the rest).
TEST_F(AnswerWallTest, ClosedWhileItsPicturesDecode) {
    Lesson(30);
    TAct* pictures = Open(0, 5, omx3::MT_IMAGE);
    QString folder;
    {
        TModelLock lock;
        folder = pictures->AnswerDir() + u'/';
    }
    QDir().mkpath(folder);
    QImage image(1600, 1200, QImage::Format_RGB32);
    image.fill(Qt::yellow);
    QPainter(&image).drawEllipse(200, 200, 800, 800);
    for (int i = 1; i <= 30; ++i) {
        const QString name = QStringLiteral("s%1.jpg").arg(i);
        ASSERT_TRUE(image.save(folder + name, "JPG", 85));
        TModelLock lock;
        ReplyOf(pictures)->PutReply(RosterStudent(i), omx3::MT_IMAGE, QString(), name);
    }
    QPointer<TAnswerForm> wall = OpenWall(pictures);
    std::vector<std::weak_ptr<TAnswerFrameShared>> handles;
    for (const TAnswerFrame* tile : wall->Tiles())
        handles.push_back(tile->RefreshHandle());
    ASSERT_EQ(handles.size(), 30u);
    delete wall.data();
    TilePicturePool()->waitForDone();
    ProcessUntil([] { return false; }, 100);
    for (const auto& handle : handles)
        EXPECT_TRUE(handle.expired());
}

// Requests in a burst give one rebuild (one more when one comes during it); none after close.
TEST_F(AnswerWallTest, RequestsCoalesce) {
    Lesson(30);
    TAct* open = Open(0, 5);
    QPointer<TAnswerForm> wall = OpenWall(open);
    ProcessUntil([] { return false; }, 200);
    const int before = wall->RebuildCount();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 50; ++i)
        wall->RequestRefresh();
    EXPECT_TRUE(wall->RefreshPending());
    ProcessUntil([] { return false; }, 400);
    EXPECT_GE(wall->RebuildCount() - before, 1);
    EXPECT_LE(wall->RebuildCount() - before, 2);

    // Requests queued, then the wall closes: nothing runs after.
    for (int i = 0; i < 50; ++i)
        wall->RequestRefresh();
    wall->close();
    ASSERT_TRUE(ProcessUntil([&] { return wall.isNull(); }));
    EXPECT_TRUE(AnswerForm.isNull());
    ProcessUntil([] { return false; }, 300);
}
