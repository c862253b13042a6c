// The pick dialog's own rules, driven tick by tick: a fair walk over the signed-in students,
// the states its buttons move through, the hand-over to scoring, the layout of the tiles and
// the lesson's end while it is open.
#include "PickFixture.h"

#include "FormRegistry.h"
#include "TDmMain.h"
#include "TLessonBiz.pb.h"
#include "forms/marking/TMarkForm.h"
#include "forms/marking/TTeacherMarkForm.h"

#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QTimer>

#include <cmath>
#include <map>

namespace {

using PickTest = TPickTest;

TEST_F(PickTest, WalksFairlyOverTheSignedInOnly) {
    // 30 signed in, 3 on the roster who never signed in, one of them signed in by the teacher.
    Lesson(33);
    SignInRange(1, 30);
    AgentSignIn(31);
    constexpr int Ticks = 20000;
    constexpr double Mean = Ticks / 30.0;
    // Far beyond chance for a fair walk (about 5 standard deviations of a binomial count),
    // far below a skew that favours some tiles.
    constexpr double Bound = 0.2 * Mean;
    for (const int n : {1, 3, 9}) {
        SCOPED_TRACE(n);
        TRandom seeded(quint64(4242 + n));
        TRouletteForm* form = Open(seeded);
        form->NumBox->setValue(n);
        form->RunBtn->click();
        ASSERT_TRUE(form->Picking());
        // Ticks by hand: the timer's own would race the counting.
        form->RunTimer->stop();
        std::map<QString, int> entered;
        for (int t = 0; t < Ticks; ++t) {
            const std::vector<TStudentFrame*> before = *form->Picks();
            form->RunTimerTimer();
            const std::vector<TStudentFrame*>& after = *form->Picks();
            ASSERT_LE(int(after.size()), n);
            if (!after.empty() && (before.empty() || after.back() != before.back()))
                ++entered[Account(after.back())];
        }
        EXPECT_EQ(int(form->Picks()->size()), n);
        EXPECT_EQ(Sorted(Highlighted(*form)), Sorted(Picked(*form)));
        EXPECT_EQ(int(entered.size()), 30);
        for (const auto& [account, count] : entered) {
            EXPECT_FALSE(account == u"s31" || account == u"s32" || account == u"s33")
                << account.toStdString();
            EXPECT_LE(std::abs(count - Mean), Bound) << account.toStdString() << " entered " << count;
        }
        delete form;
    }
}

TEST_F(PickTest, AWindowAsWideAsTheCandidatesHoldsThemAll) {
    Lesson(4);
    SignIn({1, 2, 3});
    TRandom seeded(7);
    TRouletteForm* form = Open(seeded);
    form->NumBox->setValue(3);
    form->RunBtn->click();
    form->RunTimer->stop();
    for (int t = 0; t < 50; ++t)
        form->RunTimerTimer();
    EXPECT_EQ(Sorted(Picked(*form)), (QStringList{u"s1"_qs, u"s2"_qs, u"s3"_qs}));
    // Every draw hits a picked tile now: ticks change nothing.
    const QStringList held = Picked(*form);
    for (int t = 0; t < 20; ++t)
        form->RunTimerTimer();
    EXPECT_EQ(Picked(*form), held);
}

// One row of the state table as the dialog and the handheld see it.
struct TShown {
    int state; // PickPb.state
    int mark;  // PickPb.mark
    const char* run;
    bool runOn;
    const char* quick;
    bool quickOn;
    const char* assign;
    bool assignOn;
};

void ExpectShown(TRouletteForm& form, const TShown& shown, const char* step) {
    SCOPED_TRACE(step);
    omx3::PickPb win;
    form.FillWinStat(win);
    EXPECT_EQ(win.state(), shown.state);
    EXPECT_EQ(win.mark(), shown.mark);
    EXPECT_EQ(form.RunBtn->text(), QString::fromUtf8(shown.run));
    EXPECT_EQ(form.RunBtn->isEnabled(), shown.runOn);
    EXPECT_EQ(form.QuickBtn->text(), QString::fromUtf8(shown.quick));
    EXPECT_EQ(form.QuickBtn->isEnabled(), shown.quickOn);
    EXPECT_EQ(form.AssignBtn->text(), QString::fromUtf8(shown.assign));
    EXPECT_EQ(form.AssignBtn->isEnabled(), shown.assignOn);
    EXPECT_EQ(form.TeacherMarkBtn->isEnabled(), shown.mark == 1);
    EXPECT_EQ(form.StudentMarkBtn->isEnabled(), shown.mark == 1);
    EXPECT_TRUE(form.NumBox->isEnabled());
}

// A press of the quick answer on a connection thread, as the QUICK handler records it.
TQuickAnswerState::TResult Press(int student, bool* closed = nullptr) {
    TModelLock lock;
    bool shut = false;
    const auto result = QuickAnswerState.AddQuickAnswer(RosterStudent(student), shut);
    if (closed) *closed = shut;
    return result;
}

TEST_F(PickTest, StatesOfTheButtons) {
    Lesson(6);
    SignIn({1, 2, 3, 4});
    AgentSignIn(5);
    TRandom seeded(11);
    TRouletteForm* form = Open(seeded);
    // Until the first update the assignment button keeps its design text.
    EXPECT_EQ(form->AssignBtn->text(), u"指定回答"_qs);
    form->UpdateButtons();
    const TShown idle{0, 0, "随机挑人", true, "学生抢答", true, "指定学生回答", true};
    const TShown idleWithPick{0, 1, "随机挑人", true, "学生抢答", true, "指定学生回答", true};
    ExpectShown(*form, idle, "idle");
    {
        omx3::PickPb win;
        form->FillWinStat(win);
        QStringList listed;
        for (const omx3::TStudentPb& s : win.students())
            listed << QString::fromStdString(s.account()) + u'/' + QString::fromStdString(s.name());
        EXPECT_EQ(listed, (QStringList{u"s1/学生1"_qs, u"s2/学生2"_qs, u"s3/学生3"_qs, u"s4/学生4"_qs}))
            << "the signed-in in tile order; the agent-signed has no sign-in time";
    }

    // Picking.
    form->NumBox->setValue(2);
    form->RunBtn->click();
    form->RunTimer->stop();
    form->RunTimer->start(); // left running: the table reads the timer
    ExpectShown(*form, {1, 0, "停    止", true, "学生抢答", false, "指定学生回答", false}, "picking");
    for (int t = 0; t < 5; ++t)
        form->RunTimerTimer();
    // Stopped: the pick stays as the result.
    form->RunBtn->click();
    ExpectShown(*form, idleWithPick, "picked");
    const QStringList picked = Picked(*form);
    EXPECT_EQ(picked.size(), 2);
    EXPECT_EQ(Sorted(Highlighted(*form)), Sorted(picked));

    // Too few signed in for the count: the teacher is told, the earlier pick stays.
    form->NumBox->setValue(5);
    form->RunBtn->click();
    auto* refusal = form->findChild<QMessageBox*>(u"TooFewBox"_qs);
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->text(), u"当前签到人数太少，不够抽答。"_qs);
    refusal->close();
    ExpectShown(*form, idleWithPick, "too few");
    EXPECT_EQ(Picked(*form), picked);
    form->NumBox->setValue(2);

    // The quick answer's countdown: no pick list, no place to take.
    form->QuickBtn->click();
    form->GoTimer->stop();
    ExpectShown(*form, {2, 0, "随机挑人", false, "停    止", true, "指定学生回答", false}, "countdown");
    EXPECT_TRUE(Highlighted(*form).isEmpty());
    EXPECT_EQ(Press(1), TQuickAnswerState::Over);
    // Tick k shows frame k - 1; the devices are told at tick 46, tick 61 hides the picture.
    for (int tick = 1; tick <= 45; ++tick)
        form->GoTimerTimer();
    EXPECT_FALSE(form->Picks().has_value());
    EXPECT_TRUE(form->GoImg->isVisible());
    form->GoTimerTimer();
    ASSERT_TRUE(form->Picks().has_value());
    EXPECT_EQ(Press(3), TQuickAnswerState::Taken);
    EXPECT_EQ(Press(3), TQuickAnswerState::Taken) << "again: found again, counted once";
    form->Refresh();
    ExpectShown(*form, {2, 1, "随机挑人", false, "停    止", true, "指定学生回答", false}, "one answered");
    EXPECT_EQ(Picked(*form), QStringList{u"s3"_qs});
    for (int tick = 47; tick <= 61; ++tick)
        form->GoTimerTimer();
    EXPECT_FALSE(form->GoImg->isVisible());
    // Closed by the teacher: the one who answered is the pick.
    form->QuickBtn->click();
    ExpectShown(*form, idleWithPick, "quick closed");
    EXPECT_EQ(Highlighted(*form), QStringList{u"s3"_qs});
    EXPECT_EQ(Press(4), TQuickAnswerState::Over);

    // A quick answer that closes itself with its last place.
    form->QuickBtn->click();
    form->GoTimer->stop();
    for (int tick = 1; tick <= 46; ++tick)
        form->GoTimerTimer();
    bool closed = false;
    EXPECT_EQ(Press(2), TQuickAnswerState::Taken);
    EXPECT_EQ(Press(4, &closed), TQuickAnswerState::Taken);
    EXPECT_TRUE(closed);
    EXPECT_EQ(Press(1), TQuickAnswerState::Over);
    form->Refresh();
    ExpectShown(*form, idleWithPick, "closed itself");
    EXPECT_EQ(Picked(*form), (QStringList{u"s2"_qs, u"s4"_qs}));

    // Assigning: the pick goes; only the signed-in can be chosen on the tiles.
    form->AssignBtn->click();
    ExpectShown(*form, {3, 0, "随机挑人", false, "学生抢答", false, "确    定", true}, "assigning");
    EXPECT_TRUE(Highlighted(*form).isEmpty());
    for (const char* account : {"s5", "s6", "s1", "s4", "s4"})
        form->TileClick(TileOf(*form, QString::fromLatin1(account)));
    EXPECT_EQ(Highlighted(*form), QStringList{u"s1"_qs}) << "s4 clicked twice is off again";
    form->TileClick(TileOf(*form, u"s1"_qs));
    EXPECT_FALSE(form->AssignBtn->isEnabled()) << "nothing chosen";
    form->TileClick(TileOf(*form, u"s2"_qs));
    form->TileClick(TileOf(*form, u"s1"_qs));
    form->AssignBtn->click();
    ExpectShown(*form, idleWithPick, "assigned");
    EXPECT_EQ(Picked(*form), (QStringList{u"s1"_qs, u"s2"_qs})) << "in tile order";
    // The main window's refresh leaves the earlier quick answer's winners where they were.
    form->Refresh();
    EXPECT_EQ(Picked(*form), (QStringList{u"s1"_qs, u"s2"_qs}));
    EXPECT_EQ(Highlighted(*form), (QStringList{u"s1"_qs, u"s2"_qs}));
}

TEST_F(PickTest, ScoringTakesThePickAndStopsARunningOne) {
    Lesson(5);
    SignIn({1, 2, 3, 4, 5});
    TRandom seeded(5);
    TRouletteForm* form = Open(seeded);

    const struct {
        const char* what;
        bool teacher;
    } cases[] = {{"teacher scoring", true}, {"peer marking", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        form->NumBox->setValue(3);
        form->RunBtn->click();
        form->RunTimer->stop();
        form->RunTimer->start();
        for (int t = 0; t < 4; ++t)
            form->RunTimerTimer();
        const QStringList picked = Picked(*form);
        ASSERT_EQ(picked.size(), 3);
        // The buttons follow the pick list only, so they can be pressed while it still runs.
        ASSERT_TRUE(form->TeacherMarkBtn->isEnabled());
        (c.teacher ? form->TeacherMarkBtn : form->StudentMarkBtn)->click();
        EXPECT_FALSE(form->Picking()) << "the pick stopped first";
        EXPECT_FALSE(form->Picks().has_value());
        EXPECT_TRUE(Highlighted(*form).isEmpty());
        EXPECT_FALSE(form->isVisible());
        QStringList handed;
        if (c.teacher) {
            auto* scoring = qobject_cast<TTeacherMarkForm*>(TeacherMarkForm.data());
            ASSERT_NE(scoring, nullptr);
            EXPECT_EQ(scoring->MaxScore(), 100);
            for (TStudentMarkFrame* tile : scoring->StudentFrames()) {
                TModelLock lock;
                handed << tile->Student()->account;
            }
        } else {
            ASSERT_NE(qobject_cast<TMarkForm*>(MarkForm.data()), nullptr);
            handed = MarkedStudents();
        }
        EXPECT_EQ(handed, picked) << "in pick order";
        // More ticks of a stopped pick touch nothing handed over.
        form->RunTimerTimer();
        // The scoring dialog goes; the main window brings the pick dialog back.
        delete (c.teacher ? TeacherMarkForm.data() : MarkForm.data());
        ASSERT_TRUE(ProcessUntil([form] { return form->isVisible(); }));
        EXPECT_FALSE(form->TeacherMarkBtn->isEnabled());
    }
    // Without a pick a marking button only switches both off.
    form->StudentMarkBtn->setEnabled(true);
    form->StudentMarkBtn->click();
    EXPECT_TRUE(MarkForm.isNull());
    EXPECT_FALSE(form->TeacherMarkBtn->isEnabled());
    EXPECT_TRUE(form->isVisible());
}

TEST_F(PickTest, TilesFillTheBox) {
    const struct {
        int tiles, columns, rows;
        double width, height;
    } cases[] = {
        {1, 1, 1, 1496, 816},
        {2, 1, 2, 1496, 408},
        {30, 4, 8, 374, 102},
        {300, 9, 16, 1496 / 9.0, 51},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tiles);
        Lesson(c.tiles);
        TRouletteForm* form = Open();
        ProcessUntil([] { return false; }, 100); // the show's own resizes first
        const int frame = form->StudentSbox->frameWidth();
        form->StudentSbox->resize(1500 + 2 * frame, 820 + 2 * frame);
        ASSERT_EQ(form->StudentSbox->viewport()->size(), QSize(1500, 820));
        ASSERT_EQ(int(form->Tiles().size()), c.tiles);
        EXPECT_EQ(form->TileDesign(), QSize(211, 76));
        for (int k : {0, c.tiles - 1, std::min(c.tiles - 1, 143), std::min(c.tiles - 1, 144)}) {
            const TStudentFrame* tile = form->Tiles()[std::size_t(k)];
            EXPECT_EQ(tile->objectName(), QStringLiteral("RouletteStudentFrame_%1").arg(k));
            const QPoint at(int(c.width * (k % c.columns)), int(c.height * (k / c.columns)));
            EXPECT_NEAR(tile->x(), at.x(), 1) << k;
            EXPECT_NEAR(tile->y(), at.y(), 1) << k;
            EXPECT_NEAR(tile->width(), c.width, 1) << k;
            EXPECT_NEAR(tile->height(), c.height, 1) << k;
        }
        if (c.tiles == 300) {
            // Tiles from the 145th on lie below the visible area, reached by scrolling.
            EXPECT_LE(form->Tiles()[143]->geometry().bottom(), 816);
            EXPECT_GE(form->Tiles()[144]->y(), 816);
            EXPECT_GE(form->StudentSbox->widget()->height(), form->Tiles().back()->geometry().bottom());
        }
        delete form;
        DmMain->EndLesson();
    }
}

TEST_F(PickTest, TheLessonsEndClosesIt) {
    // Whatever runs in the dialog, the lesson's end takes it before the roster goes, and no timer
    // of it reaches a freed student afterwards.
    const struct {
        const char* what;
        std::function<void(TRouletteForm&)> start;
    } cases[] = {
        {"a pick running", [](TRouletteForm& f) { f.RunBtn->click(); }},
        {"the countdown playing", [](TRouletteForm& f) { f.QuickBtn->click(); }},
        {"a quick answer open",
         [](TRouletteForm& f) {
             f.QuickBtn->click();
             for (int tick = 0; tick < 50; ++tick)
                 f.GoTimerTimer();
         }},
        {"hidden behind teacher scoring",
         [](TRouletteForm& f) {
             f.RunBtn->click();
             f.RunTimerTimer();
             f.TeacherMarkBtn->click();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Lesson(4);
        SignIn({1, 2, 3, 4});
        QPointer<TRouletteForm> form = Open();
        c.start(*form);
        DmMain->EndLesson();
        EXPECT_TRUE(RouletteForm.isNull());
        // Time for every timer the dialog had to fire, were it still alive.
        ProcessUntil([] { return false; }, 500);
        EXPECT_TRUE(form.isNull());
        EXPECT_TRUE(TeacherMarkForm.isNull());
        TModelLock lock;
        EXPECT_FALSE(QuickAnswerState.open);
        EXPECT_TRUE(QuickAnswerState.tiles.empty());
    }
}

} // namespace
