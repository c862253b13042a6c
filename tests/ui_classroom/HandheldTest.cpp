// The teacher's handheld on the sign-in board and the grouping dialog: the board's state reported
// when it shows and read back after each change the handheld makes, and the groups the handheld
// confirms with whichever mode the dialog has chosen.
#include "ClassroomFixture.h"

#include "TLesson.h"
#include "TStudent.h"
#include "TSysConfig.h"
#include "TTeacher.h"
#include "TTeam.h"
#include "TWinStatState.h"
#include "forms/grouping/GroupRules.h"
#include "forms/grouping/TGroupForm.h"
#include "forms/signin/TSignInForm.h"
#include "remote/WinOpt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QToolButton>

namespace {

// Every test starts in a running lesson of 40 students with a logged-in handheld and no board or
// dialog open, so the form a test creates is the one the handheld acts on.
class ClassroomHandheldTest : public TClassroomTest {
protected:
    void SetUp() override {
        TClassroomTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so the failure has to
        // be looked for here before the lesson is used.
        if (HasFatalFailure()) return;
        BeginAndSettle(40);
        delete SignInForm.data();
        delete StudentForm.data();
        // Objects handed to deleteLater while the forms went are destroyed now, and not in the
        // middle of a test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A teacher with an account, so that the handheld can log in.
        ReplaceCurrentTeacher(
            std::make_unique<TTeacher>(QStringLiteral("T01"), QString(), QStringLiteral("李老师")));
        // The reset comes after the forms are gone, so that the handheld logs in to a blank window
        // state.
        WinStatState.Reset();
        handheld = std::make_unique<THandheld>(server->TcpPort());
        ASSERT_TRUE(handheld->LogIn());
    }
    void TearDown() override {
        // Actions still queued run while the handheld and the server exist; only then are they
        // taken down.
        ProcessUntil([] { return DeferredActionsPending() == 0; });
        handheld.reset();
        TClassroomTest::TearDown();
        WinStatState.Reset();
    }
    // The window state the handheld reads now.
    QJsonObject WinStat() { return handheld->Ask(GetWinStat())[QStringLiteral("winStat")].toObject(); }

    std::unique_ptr<THandheld> handheld;
};

// Builds the expected signWin object. plMode and qrMode are opposites: tileView 1 gives plMode 1
// and qrMode 0, tileView 0 gives 0 and 1.
QJsonObject SignWin(int timeSort, int tileView, int allowApply) {
    return {{QStringLiteral("timeSort"), timeSort},
            {QStringLiteral("plMode"), tileView},
            {QStringLiteral("qrMode"), 1 - tileView},
            {QStringLiteral("allowApply"), allowApply}};
}

TEST_F(ClassroomHandheldTest, BoardReportsAndFollowsTheHandheld) {
    // Set before the board is made, since its first report must carry allowApply 0; the check
    // after the steps then shows that the handheld's change reached the configuration.
    SysConfig->allowApply = false;
    auto* board = new TSignInForm();
    board->show();
    QJsonObject shown;
    // Other pushes are passed over. If no window state arrives, shown stays empty, winType reads
    // as 0 and the check for 2 fails.
    for (const QJsonValue& push : handheld->Pushes(1))
        if (push[QStringLiteral("cmd")].toInt() == omx3::PUSH_WIN_STAT)
            shown = push[QStringLiteral("fields")][QStringLiteral("winStat")].toObject();
    EXPECT_EQ(shown[QStringLiteral("winType")].toInt(), 2);
    EXPECT_EQ(shown[QStringLiteral("signWin")].toObject(), SignWin(0, 1, 0));

    // The steps build on each other, so each report also holds what earlier steps set. Functions 2
    // and 3 both switch the view but with opposite values: 2 with 0 stretches, while 3 with 0
    // brings the tiles back and 3 with 1 stretches.
    const struct {
        const char* what;
        int fun, opt;
        QJsonObject report;
    } steps[] = {
        {"by sign-in", 1, 1, SignWin(1, 1, 0)},
        {"stretched", 2, 0, SignWin(1, 0, 0)},
        {"tiles again", 3, 0, SignWin(1, 1, 0)},
        {"stretched by the other field", 3, 1, SignWin(1, 0, 0)},
        {"strangers may join", 4, 1, SignWin(1, 0, 1)},
        {"by number", 1, 0, SignWin(0, 0, 1)},
    };
    for (const auto& s : steps) {
        const QJsonObject answer = handheld->Ask(StartOpt(2, s.fun, s.opt));
        EXPECT_EQ(answer[QStringLiteral("code")].toInt(), 0) << s.what;
        // Each change is checked twice, in the state the handheld reads back and in the board's
        // own controls, so the two cannot drift apart unnoticed.
        EXPECT_EQ(WinStat()[QStringLiteral("signWin")].toObject(), s.report) << s.what;
        const QJsonObject report = s.report;
        EXPECT_EQ(board->OrderComb->currentIndex(), report[QStringLiteral("timeSort")].toInt()) << s.what;
        EXPECT_EQ(board->TileView(), report[QStringLiteral("plMode")].toInt() == 1) << s.what;
        // The icons follow the view, as after the teacher's click.
        EXPECT_EQ(board->StretchImg->Tag, board->TileView() ? 1 : 10001) << s.what;
        EXPECT_EQ(board->ApplyCbox->isChecked(), report[QStringLiteral("allowApply")].toInt() == 1) << s.what;
    }
    EXPECT_TRUE(SysConfig->allowApply);

    // Function 0 closes the board. The answer does not wait for that, hence the separate wait for
    // the empty slot.
    EXPECT_EQ(handheld->Ask(StartOpt(2, 0))[QStringLiteral("code")].toInt(), 0);
    ASSERT_TRUE(ProcessUntil([] { return SignInForm.isNull(); }));
}

QJsonObject GroupOpt(TGroupMode mode, int num, int max) {
    return {{QStringLiteral("groupOpt"), QJsonObject{{QStringLiteral("groupMode"), WireValue(mode)},
                                                     {QStringLiteral("groupNum"), num},
                                                     {QStringLiteral("groupMax"), max}}}};
}

TEST_F(ClassroomHandheldTest, ConfirmsFreeChoice) {
    auto* form = new TGroupForm();
    form->show();
    EXPECT_EQ(WinStat()[QStringLiteral("groupWin")].toObject()[QStringLiteral("stuCnt")].toInt(), 40);
    // The pressed button makes the choice free; the next test sends the same request without this
    // click and gets random groups.
    form->FreeBtn->click();
    EXPECT_EQ(
        handheld->Ask(StartOpt(3, 1, 0, GroupOpt(TGroupMode::Free, 5, 8)))[QStringLiteral("code")].toInt(),
        0);
    ASSERT_TRUE(ProcessUntil([] { return GroupForm.isNull(); }));
    // The lock is held to the end of the test, so the wait for the dialog to close has to come
    // before it.
    TModelLock lock;
    EXPECT_EQ(CurrentLesson->GroupMode(), TGroupMode::Free);
    EXPECT_EQ(CurrentLesson->groupCnt, 5);
    EXPECT_EQ(CurrentLesson->groupMax, 8);
    // Free choice creates the five teams at once but leaves them empty for the students to fill.
    ASSERT_EQ(CurrentLesson->teams->size(), 5u);
    for (const auto& [number, team] : *CurrentLesson->teams)
        EXPECT_TRUE(team->members.empty()) << number;
}

TEST_F(ClassroomHandheldTest, ConfirmWithRandomPressedDealsInstead) {
    auto* form = new TGroupForm();
    form->show();
    EXPECT_EQ(
        handheld->Ask(StartOpt(3, 1, 0, GroupOpt(TGroupMode::Free, 5, 8)))[QStringLiteral("code")].toInt(),
        0);
    ASSERT_TRUE(ProcessUntil([] { return GroupForm.isNull(); }));
    TModelLock lock;
    // The pressed mode decides; the count the request carried still applies.
    EXPECT_EQ(CurrentLesson->GroupMode(), TGroupMode::Random);
    EXPECT_EQ(CurrentLesson->groupCnt, 5);
    int members = 0;
    for (const auto& [number, team] : *CurrentLesson->teams)
        members += int(team->members.size());
    // All 40 students must be dealt out, and the loop below checks that each one's own groupId
    // agrees with the range 1 to 5.
    EXPECT_EQ(members, 40);
    for (const auto& [account, student] : *Students)
        EXPECT_TRUE(student->groupId >= 1 && student->groupId <= 5) << account.toStdString();
}

TEST_F(ClassroomHandheldTest, ChoosesTheModeAndReportsTheRoster) {
    auto* form = new TGroupForm();
    form->show();
    // The order matters: the teacher's mode is requested while free choice is pressed, so a mode
    // that stays Free shows that the request was ignored, although it is still answered with code
    // 0.
    const struct {
        const char* what;
        TGroupMode mode;
        TGroupMode expected; // the pressed mode afterwards
    } steps[] = {
        {"free choice", TGroupMode::Free, TGroupMode::Free},
        {"teacher's groups are not the handheld's", TGroupMode::Teacher, TGroupMode::Free},
        {"random", TGroupMode::Random, TGroupMode::Random},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(handheld->Ask(StartOpt(3, 2, 0, GroupOpt(s.mode, 0, 0)))[QStringLiteral("code")].toInt(),
                  0);
        // The mode changes in a deferred action after the answer, so the queue must be empty
        // before the dialog is read.
        ASSERT_TRUE(ProcessUntil([] { return DeferredActionsPending() == 0; }));
        EXPECT_EQ(form->CurrentMode(), s.expected) << s.what;
    }
    EXPECT_TRUE(form->MaxBox->isHidden());
}

} // namespace
