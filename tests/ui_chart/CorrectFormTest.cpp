// The correct-answer dialog offscreen: one or several ticks, the rows of boxes and the height
// they give, the ways of closing with and without Cancel, and its place on the work area.
#include "ChartFixture.h"

#include "BaseFormGeometry.h"
#include "forms/wall/TCorrectForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QPushButton>

using CorrectFormTest = ChartFixture;

namespace {

// Opens the dialog modeless and records its result.
struct TOpened {
    // The dialog is shown instead of executed, so the test keeps control and drives it by clicks,
    // whose handlers run before the click returns. The global CorrectForm is set by hand here, so
    // that a test can check that closing empties it. The lambda captures this, so a TOpened must
    // stay where it was built and must not be copied.
    explicit TOpened(TAct* act) : form(new TCorrectForm(nullptr, act)) {
        CorrectForm = form.data();
        QObject::connect(form, &QDialog::finished, [this](int r) { result = r; });
        form->show();
    }
    // If the dialog has already been deleted, the QPointer is null and the delete does nothing.
    ~TOpened() { delete form.data(); }
    // The letter gives the index: 'A' is box 0, 'N' is box 13, and at() throws for a letter past
    // the last box. As click() toggles, ticking the same letter twice clears it again.
    void Tick(char letter) { form->OptionBoxes().at(std::size_t(letter - 'A'))->click(); }
    bool Checked(char letter) const { return form->OptionBoxes().at(std::size_t(letter - 'A'))->isChecked(); }

    QPointer<TCorrectForm> form;
    // Stays -1 until finished is emitted, which is how a test tells a refused close from a result.
    int result = -1;
};

} // namespace

TEST_F(CorrectFormTest, TicksGiveTheCorrectFlagsOptionByOption) {
    const struct {
        const char* name;
        int options;
        bool mult;
        const char* ticks; // boxes clicked in order
        const char* checked;
        const char* flags;
        int height;
        // Rows hold six boxes and lie 24 apart, the first at y 40. The last of 14 options has
        // index 13, so it is in row 13 / 6 = 2, at 40 + 2 * 24 = 88.
        int lastBoxY;
    } cases[] = {
        {"one answer: B replaces A", 4, false, "AB", "B", "0100", 156, 40},
        {"several answers", 4, true, "AD", "AD", "1001", 156, 40},
        {"twelve options, two rows", 12, false, "L", "L", "000000000001", 188, 64},
        {"fourteen options, three rows", 14, true, "AN", "AN", "10000000000001", 196, 88},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TAct* act = AddChoice(c.options, c.mult);
        TOpened dialog(act);
        ASSERT_EQ(dialog.form->OptionBoxes().size(), std::size_t(c.options));
        EXPECT_EQ(dialog.form->height(), c.height);
        EXPECT_EQ(dialog.form->OptionBoxes().back()->y(), c.lastBoxY);
        // The column is the index modulo six: option 12 has index 11, column 5, x 328, while
        // option 14 starts over at column 1, x 72.
        EXPECT_EQ(dialog.form->OptionBoxes().back()->x(), 8 + 64 * ((c.options - 1) % 6));
        EXPECT_EQ(dialog.form->OptionBoxes().back()->text(), QString(QChar(u'A' + c.options - 1)));
        // The buttons stay below the last row.
        EXPECT_GE(dialog.form->OkBtn->y(), c.lastBoxY + 24);
        EXPECT_FALSE(dialog.form->OkBtn->isEnabled());
        // In the first case the click on B must clear A, because the question takes one answer;
        // with several answers allowed, A and D both stay ticked.
        for (const char* t = c.ticks; *t; ++t)
            dialog.Tick(*t);
        QString checked;
        for (char letter = 'A'; letter < 'A' + c.options; ++letter)
            if (dialog.Checked(letter)) checked += QLatin1Char(letter);
        EXPECT_EQ(checked, QLatin1String(c.checked));
        // Ticks live only in the dialog until OK writes them, so the question still holds its
        // initial zeros.
        EXPECT_EQ(Corrects(act), QString(c.options, u'0')) << "nothing stored before OK";
        dialog.form->OkBtn->click();
        EXPECT_EQ(dialog.result, TCorrectForm::OkResult);
        EXPECT_EQ(Corrects(act), QLatin1String(c.flags));
        EXPECT_TRUE(CorrectForm.isNull());
    }
}

// OK has to follow each toggle, not just the first tick: a single-answer question also lets its
// only box be cleared, and an empty answer must not be confirmed.
TEST_F(CorrectFormTest, UncheckingTheOnlyTickDisablesOk) {
    TOpened dialog(AddChoice(4));
    dialog.Tick('B');
    EXPECT_TRUE(dialog.form->OkBtn->isEnabled());
    dialog.Tick('B');
    EXPECT_FALSE(dialog.form->OkBtn->isEnabled());
}

// A disabled Cancel button makes an answer compulsory. Closing, Escape and even a direct accept()
// must then leave the dialog open without a result, and only the OK button's own click gets
// through.
TEST_F(CorrectFormTest, WithoutCancelOnlyOkCloses) {
    TAct* act = AddChoice(4);
    TOpened dialog(act);
    dialog.form->CancelBtn->setEnabled(false);
    QCloseEvent event;
    const std::vector<std::pair<const char*, std::function<void()>>> attempts = {
        {"close box", [&] { dialog.form->close(); }},
        {"close event", [&] { QCoreApplication::sendEvent(dialog.form, &event); }},
        {"Escape", [&] { QTest::keyClick(dialog.form, Qt::Key_Escape); }},
        {"accept from outside", [&] { dialog.form->accept(); }},
    };
    // With C ticked, OK is enabled and a leaking attempt would store "0010", which the check after
    // the loop would notice.
    dialog.Tick('C');
    for (const auto& [name, attempt] : attempts) {
        SCOPED_TRACE(name);
        attempt();
        // The pointer is tested first because an attempt that deleted the dialog would leave it
        // null.
        EXPECT_TRUE(dialog.form && dialog.form->isVisible());
        EXPECT_EQ(dialog.result, -1);
    }
    EXPECT_EQ(Corrects(act), QStringLiteral("0000"));
    dialog.form->OkBtn->click();
    EXPECT_EQ(dialog.result, TCorrectForm::OkResult);
    EXPECT_EQ(Corrects(act), QStringLiteral("0010"));
}

// While Cancel is enabled, all three ways end in CancelResult. A is ticked beforehand so that a
// wrongly stored answer would show as "1000". Each way closes its dialog, hence a new question and
// dialog per round.
TEST_F(CorrectFormTest, CancelAndTheCloseBoxAnswerTwoAndStoreNothing) {
    const std::vector<std::pair<const char*, std::function<void(TCorrectForm*)>>> ways = {
        {"Cancel", [](TCorrectForm* f) { f->CancelBtn->click(); }},
        {"close box", [](TCorrectForm* f) { f->close(); }},
        {"Escape", [](TCorrectForm* f) { QTest::keyClick(f, Qt::Key_Escape); }},
    };
    for (const auto& [name, close] : ways) {
        SCOPED_TRACE(name);
        TAct* act = AddChoice(4);
        TOpened dialog(act);
        dialog.Tick('A');
        close(dialog.form);
        EXPECT_EQ(dialog.result, TCorrectForm::CancelResult);
        EXPECT_EQ(Corrects(act), QStringLiteral("0000"));
    }
}

// Without boxes nothing can be ticked to enable OK, so refusing to close while Cancel is disabled
// would trap the user. This case is the exception to that refusal.
TEST_F(CorrectFormTest, AQuestionWithoutOptionsGivesADialogThatCloses) {
    TOpened dialog(AddChoice(0));
    dialog.form->CancelBtn->setEnabled(false);
    EXPECT_TRUE(dialog.form->OptionBoxes().empty());
    dialog.form->close();
    EXPECT_EQ(dialog.result, TCorrectForm::CancelResult);
}

// The disabled Cancel button would make an ordinary close() fail here, so CloseForLessonEnd has to
// bypass that refusal. The second dialog stays open while its question is destroyed; its OK must
// still finish with OkResult, without touching the freed question.
TEST_F(CorrectFormTest, TheLessonsEndClosesItPastTheQueryAndOkThenStoresNothing) {
    TAct* act = AddChoice(4);
    TOpened dialog(act);
    dialog.form->CancelBtn->setEnabled(false);
    dialog.Tick('B');
    dialog.form->CloseForLessonEnd();
    EXPECT_EQ(dialog.result, TCorrectForm::CancelResult);
    EXPECT_FALSE(dialog.form && dialog.form->isVisible());
    // A dialog that outlived its question.
    TOpened late(AddChoice(4));
    late.Tick('A');
    {
        // Both steps happen under one lock, so no other holder of it finds CurrentLesson set while
        // the lesson is being destroyed. The block releases the lock before OK is clicked.
        TModelLock lock;
        CurrentLesson = nullptr;
        lesson.reset();
    }
    late.form->OkBtn->click();
    EXPECT_EQ(late.result, TCorrectForm::OkResult);
}

// The size is given unscaled and the place in the monitor's pixels. At 150 %, 392 x 188 covers 588
// x 282, so on a work area of 2880 x 1560 the place is (2880 - 588) / 2 = 1146 and (1560 - 282) /
// 2 = 639. A work area that starts elsewhere adds its left and top.
TEST_F(CorrectFormTest, ItIsCentredOnTheWorkAreaAtItsScale) {
    const auto monitor = [](int scale, TRect work) {
        TDisplayMonitor m;
        m.Primary = true;
        m.Scale = scale;
        m.MonitorRect = work;
        m.WorkRect = work;
        return m;
    };
    const struct {
        const char* name;
        TDisplayMonitor monitor;
        QSize size;
        QPoint place;
    } cases[] = {
        {"100 % at the origin", monitor(100, {0, 0, 1920, 1040}), {392, 156}, {764, 442}},
        {"100 % off the origin", monitor(100, {100, 50, 2020, 1090}), {392, 156}, {864, 492}},
        {"150 % at the origin", monitor(150, {0, 0, 2880, 1560}), {392, 188}, {1146, 639}},
        {"150 % right of another monitor", monitor(150, {1920, 40, 4800, 1600}), {392, 188}, {3066, 679}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CorrectFormPlace(c.monitor, c.size), c.place);
    }
    // The real dialog on the test's screen, whose work area is the whole screen.
    TOpened dialog(AddChoice(4));
    // The fixture's screen is at 100 %, so the dialog's 392 x 156 can be subtracted from the work
    // area without scaling.
    const TRect work = GetPrimaryMonitor()->WorkRect;
    EXPECT_EQ(dialog.form->pos(),
              QPoint(work.Left + (work.Width() - 392) / 2, work.Top + (work.Height() - 156) / 2));
}
