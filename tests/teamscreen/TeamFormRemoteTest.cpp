// The handheld's window 6: START_OPT opens and closes the mode dialog and, with function 4,
// hands it the mode 100 ms later; an apply under way is neither entered again nor freed by a
// close, and a dialog gone before the 100 ms gets nothing.
#include "TeamFormFixture.h"

#include "TTeacher.h"
#include "remote/WinOpt.h"

namespace {

class TeamFormRemoteTest : public TTeamFormTest {
protected:
    void SetUp() override {
        TTeamFormTest::SetUp();
        OpenLesson(0);
        auto teacher = std::make_unique<TTeacher>(QStringLiteral("t1"), QString(), QStringLiteral("老师"));
        FTeacher = teacher.get();
        TModelLock lock;
        ReplaceCurrentTeacher(std::move(teacher));
    }

    // One START_OPT for window 6, as the handheld's connection hands it to the UI thread.
    int StartOpt(int fun, int opt, std::optional<omx3::ScreenOptPb> screen = {}) {
        omx3::StartOptReq request;
        request.set_win(6);
        request.set_fun(fun);
        request.set_opt(opt);
        if (screen) *request.mutable_screenopt() = *screen;
        omx3::StartOptRes answer;
        std::vector<TPushTaskPtr> reports;
        RunWinOpt(FTeacher, request, answer, reports);
        return answer.code();
    }
    static omx3::ScreenOptPb Mode(int type, int syncNum = 0) {
        omx3::ScreenOptPb option;
        option.set_type(type);
        if (syncNum) option.set_syncnum(syncNum);
        return option;
    }
    static bool NoActionPending() {
        return ProcessUntil([] { return DeferredActionsPending() == 0; });
    }

    TTeacher* FTeacher = nullptr;
};

TEST_F(TeamFormRemoteTest, OpensAppliesAModeAndCloses) {
    AddTeamScreen(1, QStringLiteral("127.0.0.2"));
    SetTeamMode(1);
    EXPECT_EQ(StartOpt(0, 1), 0);
    ASSERT_TRUE(NoActionPending());
    QPointer<QWidget> form = TeamForm;
    ASSERT_FALSE(form.isNull());
    EXPECT_EQ(StartOpt(2, 0), 0) << "functions 1 to 3 do nothing";
    EXPECT_EQ(StartOpt(4, 0, Mode(2)), 0);
    EXPECT_TRUE(form) << "the mode waits for its 100 ms";
    EXPECT_TRUE(Closed(QPointer<TTeamForm>(static_cast<TTeamForm*>(form.data()))));
    EXPECT_EQ(TeamMode().Mode, 2);
    EXPECT_EQ(fake.StatusModes(), std::vector<int>{2});
    EXPECT_EQ(fake.StartUrls(), std::vector<std::string>{"rtsp://127.0.0.2:5000/"});
    EXPECT_EQ(StartOpt(4, 0, Mode(1)), -1) << "no dialog to set";
}

TEST_F(TeamFormRemoteTest, AModeDuringAnApplyIsDroppedAndACloseWaitsForItsEnd) {
    SetTeamMode(2);
    ASSERT_EQ(StartOpt(0, 1), 0);
    ASSERT_TRUE(NoActionPending());
    QPointer<TTeamForm> form = static_cast<TTeamForm*>(TeamForm.data());
    ASSERT_TRUE(form);
    ASSERT_EQ(StartOpt(4, 0, Mode(1)), 0);
    ASSERT_TRUE(ProcessUntil([&] { return form && form->Applying() && !fake.Stops().empty(); }));
    // During the second the stop is given: another mode and a close.
    EXPECT_EQ(StartOpt(4, 0, Mode(3, 1)), 0);
    EXPECT_EQ(StartOpt(0, 0), 0);
    ASSERT_TRUE(NoActionPending());
    EXPECT_TRUE(form) << "closed only once the apply is done";
    EXPECT_TRUE(form->Applying());
    EXPECT_TRUE(Closed(form));
    EXPECT_EQ(TeamMode().Mode, 1);
    EXPECT_EQ(fake.StatusModes(), (std::vector<int>{1, 1}));
    EXPECT_EQ(fake.Stops().size(), 1u);
}

TEST_F(TeamFormRemoteTest, ADialogClosedBeforeTheModeArrivesGetsNothing) {
    SetTeamMode(2);
    ASSERT_EQ(StartOpt(0, 1), 0);
    ASSERT_TRUE(NoActionPending());
    ASSERT_EQ(StartOpt(4, 0, Mode(1)), 0);
    delete TeamForm.data(); // the teacher closed it within the 100 ms
    ASSERT_TRUE(NoActionPending());
    EXPECT_EQ(TeamMode().Mode, 2);
    EXPECT_TRUE(fake.StatusModes().empty());
    EXPECT_TRUE(fake.Stops().empty());
}

} // namespace
