// The wall from the teacher's handheld (tests/peers/handheld_peer.py): the answer codes of
// window 12's operations and what each does 100 ms later, the window state it reads after a
// change and is sent when the wall shows or its end button changes, and window 16's close.
#include "RemoteFixture.h"
#include "WallFixture.h"

#include "TDataResource.h"

namespace {

// Requests go out from a logged-in handheld over TCP, and their effects are then read straight
// from the wall's form and its act in the same process. The rows of the first test each get a
// fresh act and wall: ask, compare the answer, settle so the delayed operation can run, then look
// at the result. The other two tests compare the state the handheld is sent or asks for with what
// the form was just made to do. Walls and views are held by QPointer, so a null pointer proves
// that one was destroyed and not merely hidden.
QJsonObject StatOf(const QJsonValue& push) {
    return push[QStringLiteral("fields")][QStringLiteral("winStat")].toObject();
}
// The flags travel as text, one character per option from the first on, nested under actOpt;
// "0100" marks the second option.
QJsonObject Corrects(const char* flags) {
    return {
        {QStringLiteral("actOpt"), QJsonObject{{QStringLiteral("corrects"), QString::fromLatin1(flags)}}}};
}

class WallRemoteTest : public TRemoteTest, public TWallModel {
protected:
    void SetUp() override {
        // Set before the base class starts anything, because a new default locale reaches only the
        // locale objects made after it.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        TRemoteTest::SetUp();
    }
    // Asks for the state instead of waiting for a push, so it also shows changes that are never
    // pushed.
    QJsonObject AskedStat(THandheld& handheld) {
        return handheld.Ask(GetWinStat())[QStringLiteral("winStat")].toObject();
    }
};

} // namespace

// One login serves the whole table. The first request is sent before any wall exists, so the same
// fun 1 that succeeds in the rows below is answered with -1 here.
TEST_F(WallRemoteTest, Window12Operations) {
    THandheld handheld(server->TcpPort());
    ASSERT_TRUE(handheld.LogIn());
    EXPECT_EQ(handheld.Ask(StartOpt(12, 1, 1))[QStringLiteral("code")].toInt(), -1) << "no wall";

    struct Row {
        const char* name;
        // A function and not a ready act, so that each act is made inside the loop, when its row's
        // turn comes.
        std::function<TAct*()> act; // the wall's activity
        QJsonObject request;
        qint32 code;
        std::function<void(TAnswerForm&, TAct*)> after; // 100 ms later, when given
        // With -1 the loop requires the field to be missing from the answer, and optionCnt is not
        // compared.
        qint32 isMult = -1;                             // -1: not in the answer
        qint32 optionCnt = -1;
    };
    const auto open = [] { return Open(0, 5); };
    const auto choice = [] { return Choice(0, 2); };
    // Looks at the two settings that fun 1 and fun 2 alter: the order must be at item 0 and the
    // tile view on. It does not look at the act.
    const auto unchanged = [](TAnswerForm& wall, TAct*) {
        EXPECT_EQ(wall.OrderCbox->currentIndex(), 0);
        EXPECT_TRUE(wall.TileView());
    };
    // The flags belong to the model, so they are read under its lock. The lambda returns by value,
    // so the copy is made before the lock is released.
    const auto flags = [](TAct* act) {
        TModelLock lock;
        return ChoiceOf(act)->corrects;
    };
    const Row rows[] = {
        {"fun 0 opt 1: nothing", open, StartOpt(12, 0, 1), 0, unchanged},
        {"fun 1: the order", open, StartOpt(12, 1, 2), 0,
         [](TAnswerForm& wall, TAct*) { EXPECT_EQ(wall.OrderCbox->currentIndex(), 2); }},
        {"fun 1 beyond the items: ignored", open, StartOpt(12, 1, 3), 0, unchanged},
        {"fun 2 opt 0: stretch view, icons too", open, StartOpt(12, 2, 0), 0,
         [](TAnswerForm& wall, TAct*) {
             EXPECT_FALSE(wall.TileView());
             EXPECT_EQ(wall.StretchImg->Tag, 10001);
         }},
        {"fun 3", open, StartOpt(12, 3, 0), -1, unchanged},
        {"fun 5", open, StartOpt(12, 5, 0), -1, unchanged},
        {"fun 6", open, StartOpt(12, 6, 0), -1, unchanged},
        {"fun 7", open, StartOpt(12, 7, 0), -1, unchanged},
        {"fun 10", open, StartOpt(12, 10, 0), -1, unchanged},
        {"fun 4 with 0100: set, then ended", choice, StartOpt(12, 4, 0, Corrects("0100")), 0,
         [flags](TAnswerForm&, TAct* act) {
             EXPECT_EQ(Status(act), omx3::AS_CLOSED);
             EXPECT_EQ(flags(act), QStringLiteral("0100"));
         }},
        {"fun 4 with odd flags: kept as given", choice, StartOpt(12, 4, 0, Corrects("x1z001")), 0,
         [flags](TAnswerForm&, TAct* act) {
             // The text is neither filtered nor padded, although two of its characters are not
             // digits and it is longer than the four options.
             EXPECT_EQ(Status(act), omx3::AS_CLOSED);
             EXPECT_EQ(flags(act), QStringLiteral("x1z001"));
         }},
        {"fun 4, a '1' past the options only: ended", choice, StartOpt(12, 4, 0, Corrects("00001")), 0,
         [flags](TAnswerForm&, TAct* act) {
             // The question has four options (optionCnt in the next row), so the '1' in fifth
             // place marks none of them. The act ends all the same.
             EXPECT_EQ(Status(act), omx3::AS_CLOSED);
             EXPECT_EQ(flags(act), QStringLiteral("00001"));
         }},
        {"fun 4 without flags: -6 with the question", choice, StartOpt(12, 4, 0), -6,
         [flags](TAnswerForm&, TAct* act) {
             EXPECT_EQ(Status(act), omx3::AS_ACTIVE);
             // Twelve zeros for a question of four options: the length of this text does not tell
             // the number of options.
             EXPECT_EQ(flags(act), QStringLiteral("000000000000"));
         },
         0, 4},
        {"fun 4 on an open question: ended", open, StartOpt(12, 4, 0), 0,
         [](TAnswerForm&, TAct* act) { EXPECT_EQ(Status(act), omx3::AS_CLOSED); }},
        {"fun 8 without group answers: refused", open, StartOpt(12, 8, 0), -1, unchanged},
        {"fun 9 with one answer: refused",
         [] {
             // The answer is given before the act is returned, so it is already there when the
             // wall opens.
             TAct* act = Open(0, 5);
             Answer(act, 1, QStringLiteral("only"));
             return act;
         },
         StartOpt(12, 9, 0), -1, unchanged},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TAct* act = row.act();
        QPointer<TAnswerForm> wall = OpenWall(act);
        // The count is taken before asking, so that only an operation started by this row's
        // request can raise it.
        const std::size_t before = done.size();
        const QJsonObject answer = handheld.Ask(row.request);
        EXPECT_EQ(answer[QStringLiteral("code")].toInt(), row.code);
        EXPECT_EQ(answer.contains(QStringLiteral("isMult")), row.isMult >= 0);
        if (row.isMult >= 0) {
            EXPECT_EQ(answer[QStringLiteral("isMult")].toInt(), row.isMult);
            EXPECT_EQ(answer[QStringLiteral("optionCnt")].toInt(), row.optionCnt);
        }
        ASSERT_TRUE(Settle());
        // Read back from the request, so the table need not name the operation twice.
        const int fun =
            row.request[QStringLiteral("body")][QStringLiteral("fields")][QStringLiteral("fun")].toInt();
        // Code 0 alone does not mean that something ran: fun 0 with opt 1 is accepted and does
        // nothing. Fun 1 with an item out of range does count as run, although the order stays as
        // it was.
        if (row.code == 0 && fun != 0) {
            // The operation ran on the UI thread about 100 ms after the answer.
            ASSERT_GT(done.size(), before);
            // 90 leaves 10 ms of slack under the nominal 100. There is no upper limit, so a slow
            // machine cannot fail this.
            EXPECT_GE(done.back().at - switchEnds.back(), 90);
        } else {
            EXPECT_EQ(done.size(), before);
        }
        ASSERT_FALSE(wall.isNull());
        row.after(*wall, act);
        // Requests name only the window's number, so this wall has to be gone before the next row
        // opens its own.
        delete wall.data();
    }

    // fun 0 opt 0 closes the wall.
    QPointer<TAnswerForm> wall = OpenWall(Open(0, 5));
    EXPECT_EQ(handheld.Ask(StartOpt(12, 0, 0))[QStringLiteral("code")].toInt(), 0);
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(wall.isNull());
}

TEST_F(WallRemoteTest, WindowStateOfTheWall) {
    THandheld handheld(server->TcpPort());
    ASSERT_TRUE(handheld.LogIn());
    TAct* act = Choice(0, 0, 4, QStringLiteral("0010"));
    QPointer<TAnswerForm> wall = OpenWall(act);
    // Shown: the report comes by itself.
    const QJsonArray shown = handheld.Pushes(1);
    ASSERT_EQ(shown.size(), 1);
    QJsonObject stat = StatOf(shown[0]);
    EXPECT_EQ(stat[QStringLiteral("winType")].toInt(), 12);
    QJsonObject win = stat[QStringLiteral("stuAnswerWin")].toObject();
    EXPECT_EQ(win[QStringLiteral("sortType")].toInt(), 0);
    EXPECT_EQ(win[QStringLiteral("plMode")].toInt(), 1);
    EXPECT_EQ(win[QStringLiteral("endBtn")].toInt(), 1);
    EXPECT_EQ(win[QStringLiteral("answerShow")].toInt(), 0);
    // A missing field also reads as 0 through toInt, so its presence is checked separately.
    EXPECT_TRUE(win.contains(QStringLiteral("answerShow")));
    EXPECT_EQ(win[QStringLiteral("sortData")].toArray().size(), 4);
    // The entries are indexed by sortType: item 3, chosen below, is this one.
    EXPECT_EQ(win[QStringLiteral("sortData")][3].toString(), QStringLiteral("答题顺序[正确在前]"));
    EXPECT_EQ(win[QStringLiteral("maxScore")].toInt(), 0) << "no open question";

    // A sort change is not pushed, but read at once.
    wall->OrderCbox->setCurrentIndex(3);
    win = AskedStat(handheld)[QStringLiteral("stuAnswerWin")].toObject();
    EXPECT_EQ(win[QStringLiteral("sortType")].toInt(), 3);

    // The act ends: the rebuild changes the end button's text and reports it.
    wall->CloseBtnClick(nullptr);
    const QJsonArray ended = handheld.Pushes(2);
    ASSERT_FALSE(ended.isEmpty());
    // Only the last push is read, so the test does not fix how many the end of the act causes.
    EXPECT_EQ(StatOf(ended.last())[QStringLiteral("stuAnswerWin")][QStringLiteral("endBtn")].toInt(), 2);
    // The same click handler takes the next step each time, so the second click waits until the
    // button shows its new text. endBtn goes from 1 while the act runs to 2 after its end and 3
    // after this click.
    ASSERT_TRUE(ProcessUntil([&] { return wall->CloseBtn->text() == QStringLiteral("开启延迟答题"); }));
    wall->CloseBtnClick(nullptr);
    win = AskedStat(handheld)[QStringLiteral("stuAnswerWin")].toObject();
    EXPECT_EQ(win[QStringLiteral("endBtn")].toInt(), 3);
}

TEST_F(WallRemoteTest, Window16Closes) {
    THandheld handheld(server->TcpPort());
    ASSERT_TRUE(handheld.LogIn());
    EXPECT_EQ(handheld.Ask(StartOpt(16, 0, 0))[QStringLiteral("code")].toInt(), -1) << "no view";
    // The close is started all the same and finds nothing once its 100 ms are up; a view opened
    // before then would be the one it closes.
    ASSERT_TRUE(Settle());
    TAct* act = Open(0, 5);
    Answer(act, 2, QStringLiteral("two"));
    QPointer<TAnswerForm> wall = OpenWall(act);
    // The handler is called directly with the tile as its own sender, so no mouse events are
    // needed. Index 1 is the second tile.
    wall->Tiles()[1]->OnDblClick(wall->Tiles()[1]);
    // A pointer of the test's own keeps watching this one view, whatever the global one holds
    // later.
    QPointer<QWidget> view = AnswerDetailForm.data();
    ASSERT_FALSE(view.isNull());
    // The wall is still open under the view, but the state reports the view's number.
    EXPECT_EQ(AskedStat(handheld)[QStringLiteral("winType")].toInt(), 16);
    EXPECT_EQ(handheld.Ask(StartOpt(16, 0, 1))[QStringLiteral("code")].toInt(), 0);
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(view.isNull()) << "opt 1 closes nothing";
    EXPECT_EQ(handheld.Ask(StartOpt(16, 0, 0))[QStringLiteral("code")].toInt(), 0);
    ASSERT_TRUE(Settle());
    // Two things are awaited together: the view is destroyed, and the wall is visible once it has
    // gone.
    ASSERT_TRUE(ProcessUntil([&] { return view.isNull() && wall->isVisible(); }));
}
