// The teacher's handheld drives the pick dialog (window 8) and reads each change back.
#include "PickFixture.h"

#include "forms/marking/TMarkForm.h"
#include "forms/marking/TTeacherMarkForm.h"

namespace {

using PickHandheldTest = TPickTest;

// Builds the fields of an assignment request. Order and repeats go out as given, so the test can
// send s4 twice and see what the dialog makes of it.
QJsonObject AccountList(std::initializer_list<const char*> accounts) {
    QJsonArray list;
    for (const char* account : accounts)
        list.append(QString::fromUtf8(account));
    return {{QStringLiteral("accounts"), list}};
}

QJsonObject Count(int n) {
    return {{QStringLiteral("stuCnt"), n}};
}

// One dialog lives through the whole test and each request starts from the state the one before it
// left, so steps can't be reordered or dropped on their own.
TEST_F(PickHandheldTest, OperatesWindowEight) {
    Lesson(5);
    Handheld();
    auto code = [this](const QJsonObject& frame) {
        return handheld->Ask(frame)[QStringLiteral("code")].toInt();
    };

    // Opened by the handheld, without a look at the roster.
    EXPECT_EQ(code(StartOpt(8, 1, 1, Count(1))), -1) << "no dialog yet";
    EXPECT_EQ(code(StartOpt(8, 0, 1)), 0);
    // The answer may arrive before the dialog is up, so the event loop runs until the window
    // shows; only then is the pointer taken.
    ASSERT_TRUE(ProcessUntil([] { return RouletteForm && RouletteForm->isVisible(); }));
    auto* form = qobject_cast<TRouletteForm*>(RouletteForm.data());
    ASSERT_NE(form, nullptr);
    QJsonObject win = PickWin();
    EXPECT_EQ(win[QStringLiteral("state")].toInt(), 0);
    EXPECT_TRUE(win[QStringLiteral("students")].toArray().isEmpty());

    // Nobody signed in: a count of 0 would not start the pick either, and says so.
    EXPECT_EQ(code(StartOpt(8, 1, 1, Count(0))), -1);
    EXPECT_FALSE(form->Picking());
    EXPECT_EQ(form->NumBox->value(), 1) << "nothing changed";

    // s5 stays out on purpose: with four signed in, a count of 5 is refused, while s5 can still be
    // assigned by name below.
    SignIn({1, 2, 3, 4});
    const struct {
        // Also the key for the extra checks in the loop, which compare the whole text: renaming
        // "pick two" or "quick answer" here alone would silently skip them.
        const char* what;
        int fun, opt;
        QJsonObject fields;
        int code;
        // As the rows show, state is 0 at rest, 1 while picking and 2 during a quick answer; mark
        // is 1 once a finished pick can be scored.
        int state, mark; // mark -1: while the pick runs its timer fills the list at its own pace
    } steps[] = {
        {"more than the signed-in", 1, 1, Count(5), -1, 0, 0},
        {"stop before a start", 1, 0, {}, -1, 0, 0},
        {"pick two", 1, 1, Count(2), 0, 1, -1},
        {"pick again while picking", 1, 1, Count(2), -1, 1, -1},
        {"quick answer while picking", 2, 1, Count(1), -1, 1, -1},
        {"assign while picking", 3, 0, AccountList({"s1"}), -1, 1, -1},
        {"stop", 1, 0, {}, 0, 0, 1},
        {"quick answer", 2, 1, Count(3), 0, 2, 0},
        {"quick answer again", 2, 1, Count(3), -1, 2, 0},
        {"pick in a quick answer", 1, 1, Count(1), -1, 2, 0},
        {"close the quick answer", 2, 0, {}, 0, 0, 0},
        {"close it again", 2, 0, {}, -1, 0, 0},
        {"assign nobody", 3, 0, {}, -1, 0, 0},
        {"assign, one twice, one not signed in", 3, 0, AccountList({"s4", "s2", "s4", "s5"}), 0, 0, 1},
        {"another function: nothing", 4, 0, {}, 0, 0, 1},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(code(StartOpt(8, s.fun, s.opt, s.fields)), s.code);
        win = PickWin();
        EXPECT_EQ(win[QStringLiteral("state")].toInt(), s.state);
        if (s.mark >= 0) {
            EXPECT_EQ(win[QStringLiteral("mark")].toInt(), s.mark);
        }
        if (QStringLiteral("pick two") == QString::fromUtf8(s.what)) {
            // Ticks by hand as well: the stop below finds two picked however slow the run.
            form->RunTimerTimer();
            form->RunTimerTimer();
            // The handheld's count lands in the dialog's own box, which still held 1 after the
            // refused requests.
            EXPECT_EQ(form->NumBox->value(), 2);
            QStringList listed;
            for (const QJsonValue& student : win[QStringLiteral("students")].toArray())
                listed << student[QStringLiteral("account")].toString() + u'/' +
                              student[QStringLiteral("name")].toString();
            // The list holds the signed-in students, so s5 is missing. It was read before the two
            // manual ticks.
            EXPECT_EQ(listed, (QStringList{u"s1/学生1"_qs, u"s2/学生2"_qs, u"s3/学生3"_qs, u"s4/学生4"_qs}));
        }
        if (QStringLiteral("quick answer") == QString::fromUtf8(s.what)) {
            EXPECT_EQ(form->NumBox->value(), 3);
        }
    }
    // s4, s2, s4, s5 came in: the repeat is dropped, the order becomes that of the tiles, and s5
    // counts without a sign-in. The last row changed nothing.
    EXPECT_EQ(Picked(*form), (QStringList{u"s2"_qs, u"s4"_qs, u"s5"_qs})) << "in tile order";
    EXPECT_EQ(Highlighted(*form), (QStringList{u"s2"_qs, u"s4"_qs, u"s5"_qs}));

    // The marking buttons, pressed 100 ms later; the scoring dialog is in front meanwhile.
    EXPECT_EQ(code(StartOpt(8, 6)), 0);
    ASSERT_TRUE(ProcessUntil([] { return !TeacherMarkForm.isNull(); }));
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(WinStat()[QStringLiteral("winType")].toInt(), 9);
    // Deleting the scoring dialog ends it, and the hidden pick dialog shows again, still the same
    // object.
    delete TeacherMarkForm.data();
    ASSERT_TRUE(ProcessUntil([form] { return form->isVisible(); }));
    win = PickWin();
    EXPECT_EQ(win[QStringLiteral("mark")].toInt(), 0) << "the pick went to the scoring";
    EXPECT_EQ(code(StartOpt(8, 6)), -1) << "nothing to score";
    EXPECT_EQ(code(StartOpt(8, 7)), -1);

    // The first scoring used up the pick, so peer marking needs a new assignment before it is
    // accepted.
    EXPECT_EQ(code(StartOpt(8, 3, 0, AccountList({"s1", "s3"}))), 0);
    EXPECT_EQ(code(StartOpt(8, 7)), 0);
    ASSERT_TRUE(ProcessUntil([] { return !MarkForm.isNull(); }));
    EXPECT_EQ(MarkedStudents(), (QStringList{u"s1"_qs, u"s3"_qs}));
    delete MarkForm.data();
    ASSERT_TRUE(ProcessUntil([form] { return form->isVisible(); }));

    // Open while open: the open one comes to the front; then closed.
    EXPECT_EQ(code(StartOpt(8, 0, 1)), -1);
    EXPECT_EQ(code(StartOpt(8, 0, 0)), 0);
    // From here the raw form pointer dangles; only RouletteForm, which turns null with the dialog,
    // may be asked.
    ASSERT_TRUE(ProcessUntil([] { return RouletteForm.isNull(); }));
    EXPECT_EQ(WinStat()[QStringLiteral("winType")].toInt(), 0);
    EXPECT_EQ(code(StartOpt(8, 2, 1, Count(1))), -1) << "no dialog";
}

} // namespace
