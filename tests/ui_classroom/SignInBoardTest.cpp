// The sign-in board in a lesson: it fills as real devices sign in, admits or refuses strangers
// by the joining switch, records the teacher's agent sign-in and leave in the course workbook,
// orders and arranges its tiles, and goes with the lesson.
#include "ClassroomFixture.h"

#include "Exception.pb.h"
#include "Global.h"
#include "ModalDriver.h"
#include "StretchLayout.h"
#include "TLessonBiz.pb.h"
#include "TStudent.h"
#include "TStudentFrame.h"
#include "TSysConfig.h"
#include "forms/grouping/TGroupForm.h"
#include "forms/signin/TSignInForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>

namespace {

class SignInBoardTest : public TClassroomTest {
protected:
    // The lesson start itself opens the board; the tests take that one from its slot and do not
    // make another.
    void Open(int students) {
        BeginAndSettle(students);
        board = qobject_cast<TSignInForm*>(SignInForm.data());
        ASSERT_TRUE(board);
    }
    // Finds a tile by the number in its object name, which follows creation and not the shown
    // order. Accounts are created in text order, so 0 is s1, 1 is s10 and 2 is s11. Tiles() gives
    // the shown order instead.
    TStudentFrame* Tile(int index) const {
        return board->findChild<TStudentFrame*>(QStringLiteral("SignInStudentFrame_%1").arg(index));
    }
    static qint32 State(const QString& account) {
        TModelLock lock;
        return Students->at(account)->signinState;
    }
    // Reads the accounts in the order the board shows them, under one lock, so the list is of a
    // single moment.
    QStringList Order() const {
        QStringList numbers;
        TModelLock lock;
        for (TStudentFrame* tile : board->Tiles())
            numbers << tile->Student()->account;
        return numbers;
    }

    // Turns null when the board is destroyed, which the end of a lesson brings about.
    QPointer<TSignInForm> board;
};

TEST_F(SignInBoardTest, FillsAsDevicesSignIn) {
    Open(40);
    EXPECT_EQ(board->CntLabel->text(), QStringLiteral("已到 0 人  未到 40 人"));
    EXPECT_EQ(board->Tiles().size(), 40u);
    std::vector<QJsonArray> devices;
    // Twelve of the forty accounts sign in, which gives the 12 and 28 awaited on the label.
    for (int i = 1; i <= 12; ++i)
        devices.push_back(LoginAndSignIn(QStringLiteral("s%1").arg(i)));
    TDeviceSwarm swarm(server->TcpPort(), devices);
    // The board polls: no call from the test makes it look.
    ASSERT_TRUE(ProcessUntil(
        [&] { return board->CntLabel->text() == QStringLiteral("已到 12 人  未到 28 人"); }, 40000))
        << board->CntLabel->text().toStdString();
    // The label can be right before the devices have finished their exchanges, and their report is
    // read only after that.
    ASSERT_TRUE(ProcessUntil([&] { return swarm.Done(); }, 60000));
    for (const QJsonValue& device : swarm.Report())
        EXPECT_FALSE(device.toObject().contains(QStringLiteral("error")));

    for (TStudentFrame* tile : board->Tiles()) {
        bool signedIn = false;
        {
            // The state is copied in a short scope, so the lock is free again when the tile is
            // painted by grab().
            TModelLock lock;
            signedIn = tile->Student()->signinState == SS_SIGNIN;
        }
        const QImage picture = tile->grab().toImage();
        // A point near the bottom right corner, 12 pixels from the right edge and 8 from the
        // bottom: (199, 68) in a tile of 211 x 76. It shows the background colour, which tells
        // signed in from absent.
        const QRgb inside = picture.pixel(picture.width() - 12, picture.height() - 8);
        EXPECT_EQ(QColor(inside).rgb(),
                  signedIn ? QColor(0x02, 0xC2, 0xA8).rgb() : QColor(0xE1, 0xE4, 0xE8).rgb())
            << tile->objectName().toStdString();
        EXPECT_EQ(tile->HeadImg->isVisible(), signedIn) << tile->objectName().toStdString();
    }
}

TEST_F(SignInBoardTest, StrangersJoinOnlyWhileAllowed) {
    Open(40);
    // The refused stranger comes first and must leave the 40 tiles as they are; the admitted one
    // then adds exactly one.
    const struct {
        bool allow;
        QString account;
        qint32 error;
        std::size_t tiles;
    } cases[] = {
        {false, QStringLiteral("x1"), omx3::PWD_ERROR, 40},
        {true, QStringLiteral("x2"), 0, 41},
    };
    for (const auto& c : cases) {
        // The switch is worked through the check box, and the next line makes sure the setting the
        // server shares has followed before a device tries.
        board->ApplyCbox->setChecked(c.allow);
        EXPECT_EQ(SysConfig->allowApply.load(), c.allow);
        TDeviceSwarm swarm(server->TcpPort(), {LoginAndSignIn(c.account)});
        ASSERT_TRUE(ProcessUntil([&] { return swarm.Done(); }, 60000));
        const QJsonObject report = swarm.Report().at(0).toObject();
        // The first response answers the login. A response without an exception reads as type 0,
        // which is the value expected for an admitted stranger.
        const QJsonObject first = report[QStringLiteral("responses")].toArray().at(0).toObject();
        EXPECT_EQ(first[QStringLiteral("exception")].toObject()[QStringLiteral("type")].toInt(), c.error)
            << c.account.toStdString();
        // Refreshing directly spares the test a wait for the board's next poll, and also makes the
        // unchanged count of 40 meaningful.
        board->RefreshTiles();
        EXPECT_EQ(board->Tiles().size(), c.tiles) << c.account.toStdString();
    }
    // Numbering starts at 0, so the forty-first tile is number 40: the newcomer gets a new tile
    // after the existing ones.
    ASSERT_TRUE(board->findChild<TStudentFrame*>(QStringLiteral("SignInStudentFrame_40")));
    TModelLock lock;
    EXPECT_EQ(board->findChild<TStudentFrame*>(QStringLiteral("SignInStudentFrame_40"))->Student()->account,
              QStringLiteral("x2"));
}

TEST_F(SignInBoardTest, AgentSignInAndLeaveReachTheWorkbook) {
    Open(40);
    // The menu comes up on the tile it was asked on.
    TStudentFrame* first = Tile(0); // s1
    QContextMenuEvent menuAsk(QContextMenuEvent::Mouse, QPoint(10, 10),
                              first->StudentBkgRect->mapToGlobal(QPoint(10, 10)));
    QCoreApplication::sendEvent(first->StudentBkgRect, &menuAsk);
    // The menu's actions work on HoverTile, so asking for the menu must set it to the tile under
    // the pointer.
    EXPECT_EQ(HoverTile.data(), first);
    EXPECT_TRUE(board->SigninMenu->isVisible());
    board->SigninMenu->hide();

    // The steps share one lesson and build on each other. Only the agent sign-in counts as
    // arrived: 1 and 39 stay as they are through both leaves. The last step asks for sick leave
    // for s1, who is no longer idle, so no question comes and the state is kept.
    const struct {
        const char* what;
        int tile; // index of creation: 0 s1, 1 s10, 2 s11
        QAction* TSignInForm::*item;
        bool ok;
        qint32 state;
        QString counter;
        QString text; // of the question, empty when none is asked
    } steps[] = {
        {"agent sign-in", 0, &TSignInForm::AgentSigninItem, true, SS_AGENT_SIGNIN,
         QStringLiteral("已到 1 人  未到 39 人"), QStringLiteral("学生: 学生1\n操作: 代签到")},
        {"cancelled sick leave", 1, &TSignInForm::SickLeaveItem, false, SS_IDLE,
         QStringLiteral("已到 1 人  未到 39 人"), QStringLiteral("学生: 学生10\n操作: 病假")},
        {"sick leave", 1, &TSignInForm::SickLeaveItem, true, SS_SICK_LEAVE,
         QStringLiteral("已到 1 人  未到 39 人"), QStringLiteral("学生: 学生10\n操作: 病假")},
        {"personal leave", 2, &TSignInForm::PersonalLeaveItem, true, SS_PERSONAL_LEAVE,
         QStringLiteral("已到 1 人  未到 39 人"), QStringLiteral("学生: 学生11\n操作: 事假")},
        {"not idle: no question", 0, &TSignInForm::SickLeaveItem, true, SS_AGENT_SIGNIN,
         QStringLiteral("已到 1 人  未到 39 人"), QString()},
    };
    for (const auto& s : steps) {
        // Stands in for the menu request: the handler takes its student from here.
        HoverTile = Tile(s.tile);
        TModalDriver modal;
        // The answer is arranged before the click, because the question is modal and the handler
        // does not return until it is closed. With no question expected none is arranged, and the
        // recorded texts must stay empty.
        if (!s.text.isEmpty())
            modal.Expect([ok = s.ok](QWidget* box) {
                static_cast<QMessageBox*>(box)->button(ok ? QMessageBox::Ok : QMessageBox::Cancel)->click();
            });
        // One handler serves all three menu items and tells them apart by the action passed in.
        board->AgentSigninItemClick(board->*s.item);
        EXPECT_EQ(modal.texts, s.text.isEmpty() ? QStringList() : QStringList{s.text}) << s.what;
        QString account;
        {
            TModelLock lock;
            account = Tile(s.tile)->Student()->account;
        }
        EXPECT_EQ(State(account), s.state) << s.what;
        EXPECT_EQ(board->CntLabel->text(), s.counter) << s.what;
    }
    // Leave looks like a sign-in on the board.
    EXPECT_TRUE(Tile(1)->HeadImg->isVisible());

    QString file;
    {
        // The file name is taken while the lesson is open; the sheet is read after EndLesson has
        // run.
        TModelLock lock;
        file = CurrentSubject->FileName;
    }
    DmMain->EndLesson();
    std::map<QString, QString> cells;
    // Column 0 holds the account and column 2 the attendance text. Shorter rows are skipped, as
    // they have no third cell to read.
    for (const QJsonValue& row : SheetRows(file, QStringLiteral("课时1")))
        if (row.toArray().size() > 2) cells[row.toArray()[0].toString()] = row.toArray()[2].toString();
    EXPECT_EQ(cells[QStringLiteral("s1")], QStringLiteral("代签到"));
    EXPECT_EQ(cells[QStringLiteral("s10")], QStringLiteral("病假"));
    EXPECT_EQ(cells[QStringLiteral("s11")], QStringLiteral("事假"));
    // A student who never signed in has no attendance text.
    EXPECT_EQ(cells[QStringLiteral("s12")], QString());
}

TEST_F(SignInBoardTest, OrdersByNumberOrSignIn) {
    Open(12);
    EXPECT_EQ(Order().mid(0, 5), (QStringList{"s1", "s10", "s11", "s12", "s2"})) << "10 before 9 as text";
    {
        // The model is written directly, giving s3 an earlier time than s5 although s5 is set
        // first, so neither number nor order of writing can be mistaken for the sign-in order.
        TModelLock lock;
        Students->at(QStringLiteral("s5"))->signinTime = 3;
        Students->at(QStringLiteral("s5"))->signinState = SS_SIGNIN;
        Students->at(QStringLiteral("s3"))->signinTime = 1;
        Students->at(QStringLiteral("s3"))->signinState = SS_SIGNIN;
        Students->at(QStringLiteral("s7"))->signinState = SS_AGENT_SIGNIN; // no time
    }
    board->RefreshTiles();
    board->OrderComb->setCurrentIndex(1);
    // Signed-in students come first by time, s3 at 1 and s5 at 3; the rest follow by account as
    // text.
    EXPECT_EQ(Order().mid(0, 6), (QStringList{"s3", "s5", "s1", "s10", "s11", "s12"}));
    EXPECT_EQ(Order().indexOf(QStringLiteral("s7")), Order().indexOf(QStringLiteral("s6")) + 1)
        << "agent-signed among the unsigned, by number";
    omx3::SignWinPb win;
    // The board's report for the handheld must carry the order just chosen, 1 for by sign-in.
    board->FillWinStat(win);
    EXPECT_EQ(win.timesort(), 1);
}

TEST_F(SignInBoardTest, StretchedTilesFillTheirCells) {
    Open(40);
    board->resize(1000, 600);
    board->StretchImgClick();
    EXPECT_FALSE(board->TileView());
    EXPECT_EQ(board->TileImg->Tag, 0);
    EXPECT_EQ(board->StretchImg->Tag, 10001);
    const QSize area = board->StudentSbox->viewport()->size();
    // The expected grid is computed from the visible area, the plain tile size of 211 x 76 and the
    // 40 students, then compared with where the board put its tiles.
    const auto grid = StretchGrid(QSizeF(area), QSizeF(211, 76), 40, 20);
    ASSERT_TRUE(grid);
    // The first tile, its right neighbour, the first of the second row and the last one cover both
    // directions and the far end of the grid.
    for (int i : {0, 1, grid->Columns, 39}) {
        const QRect cell(grid->CellPos(i).toPoint(), grid->Cell.toSize());
        const QRect tile = board->Tiles()[std::size_t(i)]->geometry();
        EXPECT_EQ(tile.topLeft(), cell.topLeft()) << i;
        // Positions must match exactly, but rounding fractional cells to whole pixels may change a
        // width or height by one.
        EXPECT_LE(std::abs(tile.width() - cell.width()), 1) << i;
        EXPECT_LE(std::abs(tile.height() - cell.height()), 1) << i;
    }
    board->TileImgClick();
    const int columns = TileColumns(board->StudentSbox->viewport()->width(), 211);
    // The tile at index columns is the first of the second row: x is 0, y is one tile height down,
    // and the size is back to 211 x 76.
    EXPECT_EQ(board->Tiles()[std::size_t(columns)]->geometry(), QRect(0, 76, 211, 76));
}

TEST_F(SignInBoardTest, LessonEndClosesBoardAndGrouping) {
    Open(30);
    QPointer<QWidget> grouping = new TGroupForm();
    grouping->show();
    // Follows the widget itself, apart from the SignInForm slot: the slots must be empty as soon
    // as EndLesson returns, while the widgets may be destroyed later by the event loop.
    QPointer<QWidget> shown = board.data();
    DmMain->EndLesson();
    EXPECT_TRUE(SignInForm.isNull());
    EXPECT_TRUE(GroupForm.isNull());
    // Timers and refreshes that come meanwhile find no roster.
    ProcessUntil([&] { return shown.isNull() && grouping.isNull(); }, 5000);
    EXPECT_TRUE(shown.isNull());
    EXPECT_TRUE(grouping.isNull());
}

} // namespace
