// The dialog kit on real widgets offscreen: the tile wall between its bars, its two views and
// its spill, the dialog buttons that Enter never presses, the list panel and a control's own
// looks.
#include "ControlLooks.h"
#include "DialogButtons.h"
#include "ListPanel.h"
#include "TTileWall.h"
#include "TestSession.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

const QSizeF TileDesign(211, 76);

// A client with a wall between two bars and count tiles in it, shown at size.
struct TWallClient {
    TWallClient(int count, QSize size, bool scrollBar) {
        TestApp();
        client = std::make_unique<QWidget>();
        top = TTileWall::Bar(client.get(), "Layout1");
        wall = std::make_unique<TTileWall>(client.get(), QStringLiteral("StudentSbox"), scrollBar,
                                           [this] { ++arranged; });
        bottom = TTileWall::Bar(client.get(), "Layout2");
        wall->Stack(client.get(), top, bottom, client.get());
        for (int i = 0; i < count; ++i)
            tiles.push_back(new TFrame(wall->Content(), TileDesign));
        wall->TakeTileSize(tiles);
        client->resize(size);
        client->show();
        QCoreApplication::processEvents();
    }
    QSize Visible() const { return wall->Box()->viewport()->size(); }

    std::unique_ptr<QWidget> client;
    QWidget* top;
    QWidget* bottom;
    std::unique_ptr<TTileWall> wall;
    std::vector<TFrame*> tiles;
    int arranged = 0; // calls of the wall's layout function
};

TEST(TileWallTest, BoxBetweenTheBarsAndNamedForTheDialog) {
    TWallClient c(3, {1000, 600}, true);
    QScrollArea* box = c.wall->Box();
    EXPECT_EQ(box->objectName(), QStringLiteral("StudentSbox"));
    EXPECT_EQ(c.wall->Content()->objectName(), QStringLiteral("StudentSboxContent"));
    EXPECT_EQ(box->property("styleLookup").toString(), QStringLiteral("framedscrollboxstyle"));
    EXPECT_EQ(c.top->geometry(), QRect(0, 0, 1000, 48));
    EXPECT_EQ(c.bottom->geometry(), QRect(0, 600 - 48, 1000, 48));
    EXPECT_EQ(box->geometry(), QRect(10, 48, 980, 600 - 2 * 48)) << "10 px in from either side";
    EXPECT_EQ(c.wall->TileSize(), TileDesign);

    // The wall lays its tiles out again when its visible area changes, and only then.
    const int shown = c.arranged;
    EXPECT_GE(shown, 1);
    c.client->resize(1200, 600);
    QCoreApplication::processEvents();
    EXPECT_GT(c.arranged, shown);
    const int wider = c.arranged;
    c.wall->Place(c.tiles, c.wall->Layout(3, true, {}));
    QCoreApplication::processEvents();
    EXPECT_EQ(c.arranged, wider) << "placing tiles is no resize of the box";

    // The dialog's layout function goes with the wall; the box outlives it a little.
    c.wall.reset();
    c.client->resize(900, 500);
    QCoreApplication::processEvents();
    EXPECT_EQ(c.arranged, wider);
}

TEST(TileWallTest, GridScrollsAndStretchedTilesFillTheBox) {
    TWallClient c(40, {1000, 600}, true);
    c.wall->Place(c.tiles, c.wall->Layout(40, true, {}));
    const QSize visible = c.Visible();
    const int columns = TileColumns(visible.width(), TileDesign.width());
    ASSERT_GT(columns, 1);
    EXPECT_EQ(c.tiles[1]->geometry(), QRect(211, 0, 211, 76)) << "design size, touching";
    EXPECT_EQ(c.tiles[std::size_t(columns)]->pos(), QPoint(0, 76)) << "the next row";
    const int rows = (40 + columns - 1) / columns;
    EXPECT_EQ(c.wall->Content()->height(), rows * 76);
    EXPECT_TRUE(c.wall->Box()->verticalScrollBar()->isVisible());
    EXPECT_GT(c.wall->Box()->verticalScrollBar()->maximum(), 0) << "the rows below are scrolled to";

    c.wall->ShowScrollBar(false);
    QCoreApplication::processEvents();
    const QSize stretchedArea = c.Visible();
    EXPECT_GT(stretchedArea.width(), visible.width()) << "the bar's room goes to the tiles";
    c.wall->Place(c.tiles, c.wall->Layout(40, false, {15}));
    EXPECT_EQ(c.wall->Content()->size(), stretchedArea);
    QRect covered;
    for (TFrame* tile : c.tiles) {
        // Places and sizes are rounded to whole pixels: one over at most.
        EXPECT_TRUE(QRect(QPoint(), stretchedArea + QSize(1, 1)).contains(tile->geometry()))
            << "inside the box";
        covered |= tile->geometry();
    }
    EXPECT_LE(stretchedArea.width() - covered.width(), 1) << "edge to edge";
    EXPECT_LE(stretchedArea.height() - covered.height(), 1);
    EXPECT_EQ(c.wall->Box()->verticalScrollBar()->maximum(), 0) << "nothing to scroll";
}

// More tiles than the rows hold: stretched, the spill lies below the box unless the wall lets
// the wheel reach it; an inset keeps the tiles off the box's frame.
TEST(TileWallTest, SpilledRowsAndInset) {
    const struct {
        const char* what;
        TWallStretch stretch;
        bool reachable;
    } cases[] = {
        {"spill below the box", {2, 0, false}, false},
        {"spill reached by the wheel", {2, 0, true}, true},
        {"spill reached, tiles inset", {2, 4, true}, true},
    };
    for (const auto& k : cases) {
        TWallClient c(30, {1000, 300}, false);
        const QSize visible = c.Visible();
        c.wall->Place(c.tiles, c.wall->Layout(30, false, k.stretch));
        const QRect last = c.tiles.back()->geometry();
        EXPECT_GT(last.bottom(), visible.height()) << k.what << ": the third row spills";
        QWidget* content = c.wall->Content();
        EXPECT_EQ(content->width(), visible.width()) << k.what;
        EXPECT_EQ(content->height() > last.bottom(), k.reachable) << k.what;
        EXPECT_EQ(c.wall->Box()->verticalScrollBar()->maximum() > 0, k.reachable) << k.what;
        const qreal cellWidth = c.tiles[1]->x();
        const int columns = int(std::lround((visible.width() - k.stretch.Inset) / cellWidth));
        EXPECT_NEAR(columns * cellWidth, visible.width() - k.stretch.Inset, 1) << k.what;
    }
}

TEST(TileWallTest, NoTilesLeaveTheWallAsItIs) {
    TWallClient c(0, {600, 400}, true);
    const QSize before = c.wall->Content()->size();
    c.wall->Place(c.tiles, c.wall->Layout(0, true, {}));
    c.wall->Place(c.tiles, c.wall->Layout(0, false, {}));
    EXPECT_EQ(c.wall->Content()->size(), before);
    EXPECT_EQ(c.wall->TileSize(), QSizeF()) << "nothing to read it from";
}

TEST(DialogButtonTest, LooksByStyle) {
    TestApp();
    QWidget parent;
    const struct {
        TButtonStyle style;
        QVariant lookup;
    } cases[] = {
        {TButtonStyle::Plain, QVariant()},
        {TButtonStyle::Main, QStringLiteral("buttonstyle")},
        {TButtonStyle::Second, QStringLiteral("buttonstyle2")},
    };
    for (const auto& k : cases) {
        QPushButton* button = DialogButton(&parent, "CloseBtn", QStringLiteral("关    闭"), k.style);
        EXPECT_EQ(button->objectName(), QStringLiteral("CloseBtn"));
        EXPECT_EQ(button->property("styleLookup").toString(), k.lookup.toString());
    }
    EXPECT_EQ(DialogButton(&parent, "A", {}, QRect(5, 8, 110, 32))->geometry(), QRect(5, 8, 110, 32));
    QPushButton* fixed = DialogButton(&parent, "B", {}, QSize(110, 30), TButtonStyle::Second);
    EXPECT_EQ(fixed->minimumSize(), QSize(110, 30));
    EXPECT_EQ(fixed->maximumSize(), QSize(110, 30));
}

// Enter in a dialog's edit is the edit's: a push button made the usual way would take it.
TEST(DialogButtonTest, EnterInAnEditPressesNone) {
    TestApp();
    for (const bool kit : {false, true}) {
        QDialog dialog;
        auto* edit = new QLineEdit(&dialog);
        QPushButton* button =
            kit ? DialogButton(&dialog, "OkBtn", QStringLiteral("确    定"), QRect(0, 40, 110, 32))
                : new QPushButton(QStringLiteral("确    定"), &dialog);
        QSignalSpy clicks(button, &QPushButton::clicked);
        dialog.show();
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(clicks.count(), kit ? 0 : 1) << (kit ? "kit button" : "plain button");
    }
}

// The panel of a list dialog: the list over the client inside its margin, the bar below it with
// what the dialog sets left in the order given and its buttons flush right, whichever order the
// two sides were filled in; an entry shows its row at the height given.
TEST(ListPanelTest, ListOverTheBarWithItsTwoSidesAndRows) {
    TestApp();
    QWidget client;
    TListPanel panel(&client, "AskLv");
    EXPECT_EQ(panel.List()->objectName(), QStringLiteral("AskLv"));
    EXPECT_EQ(panel.Bar()->objectName(), QStringLiteral("BtnLayout"));
    auto* box = new QCheckBox(panel.Bar());
    box->setFixedSize(44, 20);
    auto* label = new QLabel(QStringLiteral("弹幕"), panel.Bar());
    QPushButton* clear =
        DialogButton(panel.Bar(), "ClearBtn", QStringLiteral("全部标记为已读"), QSize(142, 30));
    QPushButton* close = DialogButton(panel.Bar(), "CloseBtn", QStringLiteral("关    闭"), QSize(110, 30));
    panel.AddRight(clear);
    panel.AddLeftSpace(10);
    panel.AddLeft(box);
    panel.AddRight(close);
    panel.AddLeft(label);
    client.resize(500, 600);
    client.show();
    QCoreApplication::processEvents();

    EXPECT_EQ(panel.List()->geometry(), QRect(10, 10, 480, 600 - 10 - 50));
    EXPECT_EQ(panel.Bar()->geometry(), QRect(10, 550, 480, 50));
    EXPECT_EQ(box->geometry().topLeft(), QPoint(10, 15)) << "after the space, in the bar's middle";
    EXPECT_EQ(label->x(), box->geometry().right() + 1 + 10);
    EXPECT_EQ(close->geometry(), QRect(480 - 12 - 110, 10, 110, 30)) << "12 from the right";
    EXPECT_EQ(clear->geometry().right() + 1 + 10, close->x());
    EXPECT_LT(label->geometry().right(), clear->x());

    auto* row = new QLabel(QStringLiteral("举手"));
    QListWidgetItem* item = panel.AddRow(row, 68, QStringLiteral("学生2"));
    EXPECT_EQ(panel.List()->count(), 1);
    EXPECT_EQ(panel.List()->itemWidget(item), row);
    EXPECT_EQ(item->sizeHint().height(), 68);
    EXPECT_EQ(item->data(Qt::AccessibleTextRole).toString(), QStringLiteral("学生2"));
}

// A control's own colour, text size and fill hold under a style book that colours and sizes
// every widget.
TEST(ControlLooksTest, OwnColourSizeAndFillWinOverTheBook) {
    TestApp();
    QWidget page;
    page.setStyleSheet(QStringLiteral("QWidget { color: #2b2f36; background: #ffffff; font-size: 16px; }"));
    auto* label = new QLabel(QStringLiteral("需指定所有学生分组"), &page);
    SetFontColor(label, Qt::red);
    auto* line = new QWidget(&page);
    line->setGeometry(0, 40, 100, 4);
    SetFillColor(line, QColor(0xA9, 0xA9, 0xA9));
    auto* memo = new QPlainTextEdit(QStringLiteral("课堂内容"), &page);
    memo->setGeometry(100, 0, 100, 40);
    SetFontPixelSize(memo, 10);
    page.resize(200, 60);
    page.show();
    QCoreApplication::processEvents();
    label->ensurePolished();
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::red));
    // The memo's text is written in the memo's font.
    EXPECT_EQ(memo->font().pixelSize(), 10);
    EXPECT_EQ(memo->document()->defaultFont().pixelSize(), 10);
    const QImage shot = page.grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(50, 42)), QColor(0xA9, 0xA9, 0xA9));
}

} // namespace
