// The handheld's window operations (START_OPT): who may send them, the result code of every
// window's rows, what the deferred actions do 100 ms later, and the lesson's end from the
// handheld.
#include "RemoteFixture.h"

#include "Communal.pb.h"
#include "Exception.pb.h"
#include "ModalDriver.h"
#include "TAct.h"
#include "TLesson.h"
#include "TOmxException.h"
#include "TOptionQuestionContent.h"
#include "TRegistryForm.h"
#include "TStudent.h"
#include "TSysConfig.h"
#include "forms/grouping/TGroupForm.h"
#include "forms/marking/TGroupScoreForm.h"
#include "forms/marking/TMarkForm.h"
#include "forms/marking/TTeacherMarkForm.h"
#include "forms/pick/TRouletteForm.h"
#include "forms/push/TEditerForm.h"
#include "forms/push/TPushForm.h"
#include "forms/questions/TAskForm.h"
#include "forms/requests/TApplyForm.h"
#include "forms/signin/TSignInForm.h"
#include "forms/teamscreen/TTeamForm.h"
#include "forms/tools/TLessonForm.h"
#include "forms/wall/TAnswerForm.h"
#include "forms/wall/TOptionChartForm.h"

#include <QTimer>

#include <stdexcept>

namespace {

// Open, but hidden behind nothing: the switch must bring it up.
template <class Form, class... Args> Form* Hidden(Args... args) {
    // A row that ends with Visible(AskForm) therefore proves that the request itself showed the
    // dialog, even where its code is -1. The rows reach the dialog through its slot, not through
    // the pointer returned here.
    auto* form = new Form(args...);
    form->hide();
    return form;
}
QWidget* ShowTeacherMark() {
    auto* form = CreateInSlot<TTeacherMarkForm>(TeacherMarkForm, nullptr, 100,
                                                std::vector<TStudent*>{Students->at(QStringLiteral("s1"))});
    form->show();
    return form;
}
QWidget* ShowMark() {
    auto* form = CreateInSlot<TMarkForm>(MarkForm, nullptr,
                                         std::vector<TStudent*>{Students->at(QStringLiteral("s1"))});
    form->show();
    return form;
}
QWidget* ShowGroupScore() {
    auto* form = CreateInSlot<TGroupScoreForm>(GroupScoreForm, nullptr);
    form->show();
    return form;
}
// The chart of a choice question of the lesson, made on first use.
TOptionChartForm* ShowChart() {
    // The rows of the table share one lesson, so the question added by the first call is found
    // again by the later ones. With several choice questions the loop has no early exit and the
    // last one is taken.
    TAct* act = nullptr;
    {
        // The lock covers the search and the adding as one step, and is released before the chart
        // is opened.
        TModelLock lock;
        for (const auto& a : CurrentLesson->acts)
            if (dynamic_cast<TOptionQuestionContent*>(a->content.get())) act = a.get();
        if (!act)
            act =
                CurrentLesson->AddAct(std::make_unique<TAct>(CurrentLesson, 0, 0,
                                                             TActSpec{.contentType = omx3::OPTION_QUESTION,
                                                                      .name = QStringLiteral("q"),
                                                                      .mimeType = 1,
                                                                      .text = QStringLiteral("stem"),
                                                                      .score = 5,
                                                                      .optionCount = 4,
                                                                      .correctFlags = QStringLiteral("1000"),
                                                                      .contentId = 100,
                                                                      .resourceId = 500}),
                                      0, nullptr, 0, 0);
    }
    return OpenOptionChart(nullptr, act);
}
// False for a closed dialog as well as for one that is open but hidden. Rows that need to know a
// dialog is gone test isNull() on its slot instead.
bool Visible(const QPointer<QWidget>& form) {
    return form && form->isVisible();
}
void SetGrouped(bool grouped) {
    TModelLock lock;
    CurrentLesson->groupMode = grouped ? 1 : 0;
}
// Student s1 signed in with that client version (or not signed in, with -1).
void OldClient(qint32 version) {
    TModelLock lock;
    TStudent* s1 = Students->at(QStringLiteral("s1"));
    // Version -1 gives signinTime 0 and versionCode 0, while version 0 gives signinTime 1 with the
    // same versionCode. Only the sign-in time tells an old client from an absent one.
    s1->signinTime = version < 0 ? 0 : 1;
    s1->versionCode = std::max(version, 0);
}
void SecondSignInUsed() {
    TModelLock lock;
    // The check lets this be called again in a lesson whose second sign-in has already started.
    if (!CurrentLesson->IsSecondSignInStarted()) CurrentLesson->StartSecondSignIn();
}
// groupIdx is left out, not sent as 0, unless asked for: the host must tell a missing index (code
// -3 for a preset) from index 0, which is valid. Group(2, 2) gives {"groupOpt": {"groupMode": 2,
// "groupNum": 2}}.
QJsonObject Group(qint32 mode, qint32 num, bool withIdx = false) {
    QJsonObject group{{QStringLiteral("groupMode"), mode}, {QStringLiteral("groupNum"), num}};
    if (withIdx) group[QStringLiteral("groupIdx")] = 0;
    return {{QStringLiteral("groupOpt"), group}};
}

class WinOptTest : public TRemoteTest {};

TEST_F(WinOptTest, RefusedUnlessTheLessonsTeacherAsks) {
    // This peer never signs in and the next one signs in as a student. Both must get the same
    // error, since a valid sign-in alone gives no right to operate windows.
    THandheld nobody(server->TcpPort());
    EXPECT_EQ(nobody.Ask(StartOpt(1, 0, 1))[QStringLiteral("error")].toInt(), omx3::NEED_LOGIN);
    THandheld student(server->TcpPort());
    EXPECT_EQ(
        student.Ask(Frame(omx3::SIGN_IN, "LessonLoginReq", {{QStringLiteral("id"), QStringLiteral("s1")}}))
            .value(QStringLiteral("error"))
            .toInt(),
        0);
    EXPECT_EQ(student.Ask(StartOpt(1, 0, 1))[QStringLiteral("error")].toInt(), omx3::NEED_LOGIN);
    // An accepted request would open its dialog only later, so the check of LessonForm means
    // something only after pending actions have run.
    EXPECT_TRUE(Settle());
    EXPECT_TRUE(LessonForm.isNull()) << "nothing opened";

    // Tested again on the UI thread: a request that waited there while the lesson ended, or
    // whose user is no longer the course's teacher.
    const TUserBase* teacher = nullptr;
    {
        TModelLock lock;
        teacher = CurrentTeacher;
    }
    omx3::StartOptReq request;
    request.set_win(1);
    request.set_fun(0);
    request.set_opt(1);
    omx3::StartOptRes answer;
    std::vector<TPushTaskPtr> reports;
    // Gives 0 when the switch accepts the request and the exception's code when it refuses.
    // Exceptions of other types pass through and fail the test.
    const auto code = [&](const TUserBase* user) {
        try {
            RunWinOpt(user, request, answer, reports);
            return 0;
        } catch (const TOmxException& e) {
            return int(e.code);
        }
    };
    // The student is tried while the lesson is still open, so only the user can be the cause of
    // the refusal. After EndLesson the teacher who was valid before is refused, so there the cause
    // is the missing lesson.
    EXPECT_EQ(code(RosterStudent(1)), omx3::NEED_LOGIN);
    dmMain->EndLesson();
    EXPECT_EQ(code(teacher), omx3::NEED_LOGIN);
    EXPECT_EQ(DeferredActionsPending(), 0);
}

TEST_F(WinOptTest, EveryWindowsRows) {
    // Stands ready for the whole table to answer modal dialogs, which would otherwise block the
    // event loop. Those no row announced are counted and must be zero at the end.
    TModalDriver modal;
    // Code and actions are separate expectations. Code 0 with no action means that there was
    // nothing to do later, as for window 17; -1 with one action means that the target was closed
    // but the action was started all the same and found nothing.
    const struct {
        const char* what;
        std::function<void()> open; // dialogs and state before the request
        QJsonObject request;
        qint32 code;
        int actions; // deferred actions started
        // Rows without an effect of their own pass this check, so they test only the code and the
        // number of actions.
        std::function<bool()> effect = [] { return true; };
    } rows[] = {
        {"window 17", [] {}, StartOpt(17, 0, 1), 0, 0},
        {"window -1", [] {}, StartOpt(-1, 0, 1), 0, 0},
        {"0 without a slide show", [] {}, StartOpt(0, 0, 1), 0, 0},

        {"1 opens more tools", [] {}, StartOpt(1, 0, 1), 0, 1, [] { return Visible(LessonForm); }},
        {"1 open while the questions are open", [] { Hidden<TAskForm>(); }, StartOpt(1, 0, 1), -1, 0,
         [] { return Visible(AskForm) && LessonForm.isNull(); }},
        {"1 closes", [] { Show<TLessonForm>(); }, StartOpt(1, 0, 0), 0, 1,
         [] { return LessonForm.isNull(); }},
        {"1 close while closed", [] {}, StartOpt(1, 0, 0), -1, 0},
        {"1 second sign-in while closed", [] {}, StartOpt(1, 1), -1, 0},
        {"1 end while closed", [] {}, StartOpt(1, 2), -1, 0},
        {"1 sign-in board while closed", [] {}, StartOpt(1, 3), -1, 0},
        {"1 grouping while closed", [] {}, StartOpt(1, 4), -1, 0},
        {"1 other function while closed", [] {}, StartOpt(1, 9), -1, 0},
        {"1 second sign-in asks the teacher",
         [&] {
             // The answer must be lined up before the request, because the deferred action asks
             // its question while the test is waiting inside Settle.
             modal.Expect(TModalDriver::Close);
             Show<TLessonForm>();
         },
         StartOpt(1, 1), 0, 1,
         [&] {
             // The texts gather over the whole table, so a size of 1 also shows that no earlier
             // row raised a question. The button is still enabled because closing the question
             // does not start the second sign-in.
             return modal.texts.size() == 1 && modal.texts.back().contains(QStringLiteral("二次签到")) &&
                    static_cast<TLessonForm*>(LessonForm.data())->SecondImg->isEnabled();
         }},
        // Last of the sign-in rows: a lesson's second sign-in cannot be taken back.
        {"1 second sign-in used up",
         [] {
             // The sign-in is used up before the dialog is built, so the dialog opens on a lesson
             // that has no second sign-in left.
             SecondSignInUsed();
             Show<TLessonForm>();
         },
         StartOpt(1, 1), -1, 0},
        {"1 sign-in board already open",
         [] {
             // Both dialogs are open, so the refusal comes from the board being there already and
             // not from more tools being closed, which also gives -1.
             Show<TLessonForm>();
             Show<TSignInForm>();
         },
         StartOpt(1, 3), -1, 0},
        {"1 opens the sign-in board", [] { Show<TLessonForm>(); }, StartOpt(1, 3), 0, 1,
         [] { return Visible(SignInForm) && !Visible(LessonForm); }},
        {"1 grouping already open",
         [] {
             // As with the sign-in board, more tools is open so that only the open grouping dialog
             // can cause the -1.
             Show<TLessonForm>();
             Show<TGroupForm>();
         },
         StartOpt(1, 4), -1, 0},
        {"1 opens grouping", [] { Show<TLessonForm>(); }, StartOpt(1, 4), 0, 1,
         [] { return Visible(GroupForm) && GroupScoreForm.isNull(); }},
        {"1 opens the group scores of a grouped lesson",
         [] {
             // The same function 4 leads to the grouping dialog in an ungrouped lesson and to the
             // group scores in a grouped one. The loop clears the mode again before the next row.
             SetGrouped(true);
             Show<TLessonForm>();
         },
         StartOpt(1, 4), 0, 1, [] { return Visible(GroupScoreForm) && GroupForm.isNull(); }},
        {"1 other function", [] { Show<TLessonForm>(); }, StartOpt(1, 9), 0, 0},

        {"2 close while closed", [] {}, StartOpt(2, 0, 0), -1, 0},
        {"2 open is not the handheld's", [] {}, StartOpt(2, 0, 1), 0, 0, [] { return SignInForm.isNull(); }},
        {"2 sort while closed", [] {}, StartOpt(2, 1, 1), -1, 0},
        {"2 sort", [] { Show<TSignInForm>(); }, StartOpt(2, 1, 1), 0, 0},
        // The board's joining switch is off for good in a lesson grouped by the teacher.
        {"2 auto-join without its box",
         [] {
             // Mode 3 is set only while the board is being built, which leaves the board without
             // the box. The old mode is back before the request arrives, so the -1 comes from the
             // board and not from the lesson's mode at that time.
             qint32 mode = 0;
             {
                 // This lock ends with the inner block, so the board is built without it; a second
                 // lock covers putting the mode back.
                 TModelLock lock;
                 mode = std::exchange(CurrentLesson->groupMode, 3);
             }
             Show<TSignInForm>();
             TModelLock lock;
             CurrentLesson->groupMode = mode;
         },
         StartOpt(2, 4, 1), -1, 0},
        {"2 closes", [] { Show<TSignInForm>(); }, StartOpt(2, 0, 0), 0, 1,
         [] { return SignInForm.isNull(); }},

        {"3 open is not the handheld's", [] {}, StartOpt(3, 0, 1), 0, 0, [] { return GroupForm.isNull(); }},
        {"3 grouping while closed", [] {}, StartOpt(3, 1, 0, Group(1, 2)), -1, 0},
        {"3 preset without its index", [] { Show<TGroupForm>(); }, StartOpt(3, 2, 0, Group(2, 2)), -3, 0},
        {"3 preset with its index", [] { Show<TGroupForm>(); }, StartOpt(3, 2, 0, Group(2, 2, true)), 0, 1},
        {"3 random mode needs no index", [] { Show<TGroupForm>(); }, StartOpt(3, 2, 0, Group(1, 2)), 0, 1},
        {"3 preset while students join by themselves",
         [] {
             // Set before the dialog is built, and cleared by the loop before each row, so the
             // setting does not leak into the rows that follow.
             SysConfig->allowApply = true;
             Show<TGroupForm>();
         },
         StartOpt(3, 1, 0, Group(2, 3)), -4, 0},
        {"3 mode 3 while students join by themselves",
         [] {
             // Mode 3 is refused with -4 just as mode 2 is, so the rule does not hang on the
             // preset mode alone.
             SysConfig->allowApply = true;
             Show<TGroupForm>();
         },
         StartOpt(3, 1, 0, Group(3, 12)), -4, 0},
        {"3 ten groups with an old client signed in",
         [] {
             // Version 0 counts as old once the student is signed in. This row and the next two
             // fix both limits: ten groups fail with version 0, nine pass with version 0, and ten
             // pass with version 1.
             OldClient(0);
             Show<TGroupForm>();
         },
         StartOpt(3, 1, 0, Group(1, 10)), -5, 0},
        {"3 nine groups with an old client signed in",
         [] {
             // Nine is the largest number of groups accepted with an old client present, so this
             // row differs from the one above only in the count.
             OldClient(0);
             Show<TGroupForm>();
         },
         StartOpt(3, 1, 0, Group(1, 9)), 0, 1},
        {"3 ten groups, clients new enough",
         [] {
             // Version 1 is enough for ten groups, which shows that -5 depends on the client and
             // not on the number alone.
             OldClient(1);
             Show<TGroupForm>();
         },
         StartOpt(3, 1, 0, Group(1, 10)), 0, 1},
        {"3 without groupOpt", [] { Show<TGroupForm>(); }, StartOpt(3, 1), 0, 1},

        {"4 close while closed", [] {}, StartOpt(4, 0, 0), -1, 0},
        {"4 closes", [] { ShowGroupScore(); }, StartOpt(4, 0, 0), 0, 1,
         [] { return GroupScoreForm.isNull(); }},
        {"4 other function", [] {}, StartOpt(4, 3, 1), 0, 0},

        {"5 open is not the handheld's", [] {}, StartOpt(5, 0, 1), 0, 0, [] { return ApplyForm.isNull(); }},
        {"5 accept while closed", [] {},
         StartOpt(5, 1, 0, {{QStringLiteral("account"), QStringLiteral("s9")}}), -1, 0},
        {"5 refuse all", [] { Show<TApplyForm>(); }, StartOpt(5, 2), 0, 1},
        {"5 other function", [] { Show<TApplyForm>(); }, StartOpt(5, 7), 0, 0},

        {"6 opens", [] {}, StartOpt(6, 0, 1), 0, 1, [] { return Visible(TeamForm); }},
        {"6 functions 1 to 3 do nothing", [] { Show<TTeamForm>(); }, StartOpt(6, 2, 1), 0, 0},
        {"6 mode", [] { Show<TTeamForm>(); },
         StartOpt(6, 4, 0, {{QStringLiteral("screenOpt"), QJsonObject{{QStringLiteral("type"), 2}}}}), 0, 1},
        {"6 mode while closed", [] {}, StartOpt(6, 4), -1, 0},

        {"7 open while the answer wall is open", [] { Hidden<TAnswerForm>(0); }, StartOpt(7, 0, 1), -1, 0,
         [] { return Visible(AnswerForm) && AskForm.isNull(); }},
        {"7 opens", [] {}, StartOpt(7, 0, 1), 0, 1, [] { return Visible(AskForm); }},
        {"7 flying questions while closed", [] {}, StartOpt(7, 1, 1), -1, 0},
        {"7 flying questions", [] { Show<TAskForm>(); }, StartOpt(7, 1, 1), 0, 0},

        {"8 opens", [] {}, StartOpt(8, 0, 1), 0, 1, [] { return Visible(RouletteForm); }},
        {"8 teacher scoring without its button", [] { Show<TRouletteForm>(); }, StartOpt(8, 6), -1, 0},
        {"8 peer marking without its button", [] { Show<TRouletteForm>(); }, StartOpt(8, 7), -1, 0},
        {"8 teacher scoring while closed", [] {}, StartOpt(8, 6), -1, 0},
        {"8 other function", [] { Show<TRouletteForm>(); }, StartOpt(8, 5), 0, 0},

        {"9 while closed", [] {}, StartOpt(9, 0, 1), -1, 0},
        {"9 open is nothing while open", [] { ShowTeacherMark(); }, StartOpt(9, 0, 1), 0, 0},
        {"9 closes", [] { ShowTeacherMark(); }, StartOpt(9, 0, 0), 0, 1,
         [] { return TeacherMarkForm.isNull(); }},
        {"9 scores", [] { ShowTeacherMark(); }, StartOpt(9, 1), 0, 1},

        {"10 while closed", [] {}, StartOpt(10, 0, 1), -1, 0},
        {"10 close while closed still starts", [] {}, StartOpt(10, 0, 0), -1, 1,
         [&] { return !done.back().acted; }},
        {"10 open is nothing while open", [] { ShowMark(); }, StartOpt(10, 0, 1), 0, 0},
        {"10 marking runs", [] { ShowMark(); }, StartOpt(10, 2), 0, 0},

        {"11 opens", [] {}, StartOpt(11, 0, 1), 0, 1, [] { return Visible(PushForm); }},
        {"11 content while closed", [] {}, StartOpt(11, 4), -1, 0},

        {"12 while closed", [] {}, StartOpt(12, 0, 1), -1, 0},
        {"12 open is nothing while open", [] { Show<TAnswerForm>(0); }, StartOpt(12, 0, 1), 0, 0},
        {"12 closes", [] { Show<TAnswerForm>(0); }, StartOpt(12, 0, 0), 0, 1,
         [] { return AnswerForm.isNull(); }},

        {"13 click while closed finds nothing", [] {}, StartOpt(13, 1, 1), -1, 1,
         [&] { return !done.back().acted; }},
        {"13 option counts", [] { ShowChart(); }, StartOpt(13, 1, 0), 0, 1,
         [&] { return done.back().acted; }},
        {"13 closes", [] { ShowChart(); }, StartOpt(13, 0, 0), 0, 1, [] { return OptionChartForm.isNull(); }},
        {"13 other function", [] { ShowChart(); }, StartOpt(13, 2), 0, 0},

        {"14 close while closed still starts", [] {}, StartOpt(14, 0, 0), -1, 1,
         [&] { return !done.back().acted; }},
        {"15 closes", [] { OpenEditerForm(nullptr, QStringLiteral("x"), true); }, StartOpt(15, 0, 0), 0, 1,
         [] { return EditerForm.isNull(); }},
        {"16 other function while closed", [] {}, StartOpt(16, 1, 1), -1, 0},
    };
    // One connection serves all rows, so the handheld must also stay logged in through every
    // refusal.
    THandheld handheld(server->TcpPort());
    ASSERT_TRUE(handheld.LogIn());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The order matters: the old dialogs go first, then the shared state returns to its
        // defaults, and only then may the row's open() change that state and build its dialogs on
        // it.
        CloseAll();
        SetGrouped(false);
        OldClient(-1);
        SysConfig->allowApply = false;
        row.open();
        // done grows through the whole test, so a row's own actions are those past this size.
        const std::size_t before = done.size();
        const QJsonObject answer = handheld.Ask(row.request);
        ASSERT_FALSE(answer.contains(QStringLiteral("error")));
        // Without this check a missing code would read as 0 and pass for success, since toInt()
        // gives 0 for an absent value.
        ASSERT_TRUE(answer.contains(QStringLiteral("code"))) << "code is always set";
        EXPECT_EQ(answer[QStringLiteral("code")].toInt(), row.code);
        // The event loop runs during Ask, so an action may already have finished by now. Finished
        // plus pending gives the number started either way: 1 + 0 and 0 + 1 both count as one
        // action.
        EXPECT_EQ(int(done.size() - before) + DeferredActionsPending(), row.actions);
        // Effects are looked at only after this, because a dialog opens or closes in the deferred
        // action and not in the request.
        ASSERT_TRUE(Settle());
        EXPECT_TRUE(row.effect());
    }
    CloseAll();
    EXPECT_EQ(modal.unexpected, 0);
}

TEST_F(WinOptTest, DeferredActionsComeAfterTheAnswer) {
    THandheld handheld(server->TcpPort());
    ASSERT_TRUE(handheld.LogIn());

    // The answer is decided and handed over at least 100 ms before the dialog opens.
    EXPECT_EQ(handheld.Ask(StartOpt(7, 0, 1))[QStringLiteral("code")].toInt(), 0);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(done.size(), 1u);
    EXPECT_TRUE(done[0].acted);
    // Both times are on the fixture's clock: with a switch that started at 500 ms, the action may
    // be reported at 600 ms at the earliest. Measuring from the start of the switch leaves out the
    // time the request spent on its way.
    EXPECT_GE(done[0].at - switchStarts.back(), 100);
    EXPECT_TRUE(Visible(AskForm));

    // Two opens within 100 ms (the second switch runs right behind the first): one dialog,
    // brought to the front by the second action.
    CloseAll();
    // Filled by the second switch, which runs inside the wiring before the first answer is handed
    // back. It is therefore complete when Ask returns, and the references held by afterSwitch are
    // still valid when it runs.
    omx3::StartOptRes second;
    afterSwitch = [&] {
        omx3::StartOptReq request;
        request.set_win(8);
        request.set_fun(0);
        request.set_opt(1);
        std::vector<TPushTaskPtr> reports;
        // Held over the read of CurrentTeacher and the switch, so the teacher passed in is still
        // the current one when it is tested.
        TModelLock lock;
        RunWinOpt(CurrentTeacher, request, second, reports);
    };
    EXPECT_EQ(handheld.Ask(StartOpt(8, 0, 1))[QStringLiteral("code")].toInt(), 0);
    EXPECT_EQ(second.code(), 0);
    ASSERT_TRUE(Settle());
    // Counts the real top-level widgets because the slot holds one pointer and would not show that
    // a second dialog had been made.
    int pickDialogs = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<TRouletteForm*>(widget)) ++pickDialogs;
    EXPECT_EQ(pickDialogs, 1);
    EXPECT_TRUE(Visible(RouletteForm));
    CloseAll();

    // The target closed meanwhile: the action finds nothing and frees its copy.
    Show<TGroupForm>();
    // Drops the entries of the earlier steps, so that done[0] below is the action of this request.
    done.clear();
    // The zero timer puts the deletion behind the running switch, so the dialog is still there
    // when code 0 is decided, yet gone well before the action runs 100 ms later.
    afterSwitch = [] { QTimer::singleShot(0, [] { delete GroupForm.data(); }); };
    EXPECT_EQ(handheld.Ask(StartOpt(3, 1, 0, Group(1, 4)))[QStringLiteral("code")].toInt(), 0);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(done.size(), 1u);
    // The code was already sent as 0, so the handheld does not learn that the action came to
    // nothing; only the hook reports it.
    EXPECT_FALSE(done[0].acted);

    // An operation that throws is logged; the host goes on.
    TWinEntry throwing;
    throwing.name = QStringLiteral("TGroupForm");
    // The entry finds its dialog through the GroupForm slot, so the real grouping dialog shown
    // below is the target of the replaced operation.
    throwing.reference = ReferenceOf(GroupForm);
    throwing.operateLater = [](QWidget&, const TWinOptData& data) {
        // Throwing only when there is a copy also tests that the request's data reached the
        // action: without it the operation would return normally and acted would be true.
        if (data.copy) throw std::runtime_error("grouping failed");
    };
    const TWinEntry saved = ReplaceWinEntry(3, throwing);
    Show<TGroupForm>();
    done.clear();
    EXPECT_EQ(handheld.Ask(StartOpt(3, 1, 0, Group(1, 4)))[QStringLiteral("code")].toInt(), 0);
    ASSERT_TRUE(Settle());
    // The real entry goes back before the remaining checks, so a failing ASSERT there does not
    // leave the throwing one in the table.
    ReplaceWinEntry(3, saved);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_FALSE(done[0].acted);
    // The grouping dialog is still open, so opening the questions is refused with -1. Getting that
    // ordinary code shows that the host still handles requests after the exception.
    EXPECT_EQ(handheld.Ask(StartOpt(7, 0, 1))[QStringLiteral("code")].toInt(), -1) << "grouping is in front";
}

TEST_F(WinOptTest, OperationThatThrowsAnswersAnError) {
    TWinEntry throwing;
    throwing.name = QStringLiteral("TAskForm");
    throwing.reference = ReferenceOf(AskForm);
    // operate runs during the request, before the answer exists, so its exception can still turn
    // the answer into an error. An exception in operateLater comes after the answer and can only
    // be logged.
    throwing.operate = [](QWidget&, const omx3::StartOptReq&) -> qint32 {
        throw std::runtime_error("broken");
    };
    const TWinEntry saved = ReplaceWinEntry(7, throwing);
    // The dialog has to be open for operate to be reached; with it closed, the same request gets
    // -1.
    Show<TAskForm>();
    THandheld handheld(server->TcpPort());
    ASSERT_TRUE(handheld.LogIn());
    EXPECT_EQ(handheld.Ask(StartOpt(7, 1, 1))[QStringLiteral("error")].toInt(), omx3::SYSTEM);
    ReplaceWinEntry(7, saved);
    // The same request on the same connection now succeeds, so neither the exception nor the error
    // answer cost the handheld its login.
    EXPECT_EQ(handheld.Ask(StartOpt(7, 1, 1))[QStringLiteral("code")].toInt(), 0) << "the host answers on";
}

TEST_F(WinOptTest, EndingTheLessonFromTheHandheld) {
    // Function 2 of window 1 works only while more tools is open; the table has the closed case
    // with -1.
    Show<TLessonForm>();
    THandheld handheld(server->TcpPort());
    ASSERT_TRUE(handheld.LogIn());
    EXPECT_EQ(handheld.Ask(StartOpt(1, 2))[QStringLiteral("code")].toInt(), 0);
    // Ending the lesson is deferred like the other actions. If it were done within the request,
    // the connection could close before the handheld had its answer.
    EXPECT_TRUE(LessonOpen()) << "the answer comes first";
    // No request is sent here: the handheld only keeps listening while the event loop runs the
    // deferred end, and the reply then tells whether the host closed the connection.
    const QJsonObject after = handheld.Quiet(20);
    EXPECT_TRUE(after[QStringLiteral("closed")].toBool());
    EXPECT_FALSE(LessonOpen());
    // The dialog the request was addressed to goes away with the lesson, though nobody closed it
    // by hand.
    EXPECT_TRUE(LessonForm.isNull());
}

} // namespace
