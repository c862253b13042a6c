// A lesson's begin and end as the main window sees them (WM_LESSON_CHANGED): the shell is told,
// the sign-in board opens about 100 ms later and the mirroring receiver is asked to start with
// the course's name and the monitor's capped size; an end, or a begin ended at once, opens
// nothing. The run's screen is 1920x1080, 5120x2880 or 3840x1600 (OMX_TEST_SCREEN).
#include "LessonFixture.h"

#include "MediaControl.h"
#include "TZkDisplay.h"
#include "forms/signin/TSignInForm.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// What the main window told the shell about the lesson (wParam 2), in order.
QStringList LessonNotices(const TShellStandIn& shell) {
    return shell.notices.filter(QRegularExpression(QStringLiteral("^2,")));
}

QSize Capped() {
    const TRect whole = GetPrimaryMonitor()->MonitorRect;
    return {std::min(whole.Width(), 3840), std::min(whole.Height(), 2160)};
}

TEST_F(TLessonTest, BeginTellsTheShellOpensTheBoardAndStartsTheReceiver) {
    TShellStandIn shell;
    QElapsedTimer sinceBegin;
    Begin();
    sinceBegin.start();
    ASSERT_TRUE(ProcessUntil([&] { return !LessonNotices(shell).isEmpty(); }));
    EXPECT_EQ(LessonNotices(shell), QStringList{QStringLiteral("2,1")});
    ASSERT_TRUE(ProcessUntil([] { return !SignInForm.isNull(); }));
    EXPECT_GE(sinceBegin.elapsed(), 95) << "the board waits about 100 ms";
    EXPECT_TRUE(SignInForm->isVisible());
    ASSERT_TRUE(ProcessUntil([&] { return !media.Starts().empty(); }));
    const TMirrorStart start = media.Starts().at(0);
    EXPECT_EQ(start.Name, QByteArray("ZELKO_sx")); // 数学
    const QSize expected = Capped();
    EXPECT_EQ(QSize(start.MaxWidth, start.MaxHeight), expected);
    // The screens of this test: 1920x1080 as it is, 5120x2880 and 3840x1600 capped.
    const QSize screen(GetPrimaryMonitor()->MonitorRect.Width(), GetPrimaryMonitor()->MonitorRect.Height());
    if (screen == QSize(5120, 2880)) {
        EXPECT_EQ(expected, QSize(3840, 2160));
    }
    if (screen == QSize(3840, 1600)) {
        EXPECT_EQ(expected, QSize(3840, 1600));
    }

    // The end tells the shell and does nothing else.
    SignInForm->close();
    ProcessUntil([] { return SignInForm.isNull(); });
    shell.notices.clear();
    DmMain->EndLesson();
    ProcessUntil([] { return false; }, 400);
    EXPECT_EQ(LessonNotices(shell), QStringList{QStringLiteral("2,0")});
    EXPECT_TRUE(SignInForm.isNull());
    EXPECT_EQ(media.Starts().size(), 1u);
}

TEST_F(TLessonTest, ALessonEndedWithin100msOpensNothing) {
    TShellStandIn shell;
    Begin();
    ASSERT_TRUE(ProcessUntil([&] { return !LessonNotices(shell).isEmpty(); }));
    DmMain->EndLesson();
    ProcessUntil([] { return false; }, 400);
    EXPECT_EQ(LessonNotices(shell), (QStringList{QStringLiteral("2,1"), QStringLiteral("2,0")}));
    EXPECT_TRUE(SignInForm.isNull());
    EXPECT_TRUE(media.Starts().empty());
}

TEST(MirrorReceiverName, FromTheSubject) {
    const struct {
        QString subject;
        QByteArray name;
    } cases[] = {
        {QStringLiteral("数学"), "ZELKO_sx"},
        {QStringLiteral("Math"), "ZELKO_Math"},
        {QStringLiteral("Physics_Advanced"), "ZELKO_Physics_A"}, // 15 bytes, the rest cut
        {QStringLiteral("高中物理实验课程设计"), "ZELKO_gzwlsykcs"},
        {QStringLiteral("Art (2)"), "ZELKO_Art2"},
        {QString(), "ZELKO_"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MirrorReceiverName(c.subject), c.name) << c.subject.toStdString();
}

} // namespace
