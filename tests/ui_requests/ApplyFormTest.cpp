// The students' join requests on the real device server: requests listed from the applications
// map, accepted into the roster and told to their devices (the result, then the group), refused
// all at once, refused by the lesson's rules on a click, and accepted or refused by the handheld.
#include "RequestsFixture.h"

#include "Global.h"
#include "ModalDriver.h"
#include "TLesson.h"
#include "TRandom.h"
#include "TTeam.h"
#include "forms/requests/TApplyForm.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>

namespace {

// Tests drive the dialog through its buttons and clicks, then compare what the devices, the shell
// and the handheld were told. The helpers that read or write the shared model take the model lock
// themselves, so they are called without it.
class ApplyFormTest : public TRequestsTest {
protected:
    // Each listed request as its item shows it: "account name".
    static QStringList Listed(const TApplyForm& form) {
        QStringList rows;
        for (int i = 0; i < form.ApplyLv->count(); ++i) {
            QListWidgetItem* item = form.ApplyLv->item(i);
            QWidget* row = form.ApplyLv->itemWidget(item);
            // DetailLabel carries the account and TextLabel the name. A missing row widget or
            // label yields an empty part, so the comparison fails with readable text instead of a
            // crash.
            const auto* text = row ? row->findChild<QLabel*>(QStringLiteral("TextLabel")) : nullptr;
            const auto* detail = row ? row->findChild<QLabel*>(QStringLiteral("DetailLabel")) : nullptr;
            rows << (detail ? detail->text() : QString()) + u' ' + (text ? text->text() : QString());
        }
        return rows;
    }
    // Finds an item by the account stored under KeyRole, not by its position, which shifts as
    // requests come and go. Returns null when the account is not listed.
    static QListWidgetItem* ItemOf(const TApplyForm& form, const QString& account) {
        for (int i = 0; i < form.ApplyLv->count(); ++i)
            if (form.ApplyLv->item(i)->data(TApplyForm::KeyRole).toString() == account)
                return form.ApplyLv->item(i);
        return nullptr;
    }
    // A missing applications map counts as not applying.
    static bool Applying(const QString& account) {
        TModelLock lock;
        return Applicants && Applicants->count(account);
    }
    // The lock ends on return, so the pointer is good only while the roster keeps the student. A
    // null result covers both a missing roster and an unknown account.
    static TStudent* OnRoster(const QString& account) {
        TModelLock lock;
        if (!Students) return nullptr;
        const auto found = Students->find(account);
        return found == Students->end() ? nullptr : found->second;
    }
    // Changes the lesson's two numbers and builds no teams. A test that reads team members has to
    // call BuildTeams instead.
    static void SetGroups(qint32 mode, qint32 count) {
        TModelLock lock;
        CurrentLesson->groupMode = mode;
        CurrentLesson->groupCnt = count;
    }

    // The form is given a pointer to this, not a copy, so it has to live as long as the form draws
    // groups.
    TRandom random{20};
};

// A reply without applyWin gives an empty array, because missing JSON keys read as undefined
// values rather than failing.
QJsonArray Reported(const QJsonObject& stat) {
    return stat[QStringLiteral("applyWin")][QStringLiteral("students")].toArray();
}
// Builds an expected entry. JSON objects compare whole, so a reported student with a further field
// would not match.
QJsonObject Pb(const char* account, const QString& name) {
    return {{QStringLiteral("account"), QString::fromUtf8(account)}, {QStringLiteral("name"), name}};
}

TEST_F(ApplyFormTest, RequestsAppearAndAnAcceptedStudentHearsHisResultThenHisGroup) {
    TShellStandIn shell;
    {
        TModelLock lock;
        // Real teams are built here, not just a mode and a count, because the accepted student is
        // later looked up among the members of the drawn team.
        CurrentLesson->BuildTeams(TGroupMode::Random, 2, 5);
    }
    THandheld& zhang = Applicant(QStringLiteral("a1"), QStringLiteral("张三"));
    auto* form = new TApplyForm();
    form->Random = &random;
    form->show();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("申请"));
    EXPECT_EQ(form->ApplyLv->count(), 0) << "the list fills itself a moment later";
    ASSERT_TRUE(ProcessUntil([&] { return form->ApplyLv->count() == 1; }));

    // A request that arrives later shows after WM_NEW_APPLY, which also makes More flash.
    THandheld& li = Applicant(QStringLiteral("a0"), QStringLiteral("李四"));
    PostToMainWindow(WM_NEW_APPLY);
    ASSERT_TRUE(ProcessUntil([&] { return form->ApplyLv->count() == 2; }));
    // The request for a0 came second yet stands first, so the order follows the account and not
    // the arrival.
    EXPECT_EQ(Listed(*form), (QStringList{QStringLiteral("a0 李四"), QStringLiteral("a1 张三")}));
    // The first number is the same 5 that the handheld sees as winType; the second is 1 for
    // flashing and 0 for stopping.
    EXPECT_EQ(shell.notices, QStringList{QStringLiteral("5,1")});
    LogInHandheld();
    const QJsonObject stat = WinStat();
    EXPECT_EQ(stat[QStringLiteral("winType")].toInt(), 5);
    EXPECT_EQ(Reported(stat),
              (QJsonArray{Pb("a0", QStringLiteral("李四")), Pb("a1", QStringLiteral("张三"))}));

    // The item's own button accepts it.
    QWidget* row = form->ApplyLv->itemWidget(ItemOf(*form, QStringLiteral("a1")));
    ASSERT_TRUE(row);
    row->findChild<QPushButton*>(QStringLiteral("AgreeBtn"))->click();
    // The request leaving the map is the sign that the acceptance went through, so the checks on
    // list and roster wait for it.
    ASSERT_TRUE(ProcessUntil([] { return !Applying(QStringLiteral("a1")); }));
    EXPECT_EQ(Listed(*form), QStringList{QStringLiteral("a0 李四")});
    TStudent* accepted = OnRoster(QStringLiteral("a1"));
    ASSERT_TRUE(accepted);
    qint32 group = 0;
    {
        TModelLock lock;
        EXPECT_GT(accepted->signinTime, 0);
        EXPECT_EQ(accepted->signinState, SS_SIGNIN);
        EXPECT_EQ(StudentsById->at(accepted->id), accepted);
        // Copied under the lock so that it can be compared with the group number the device
        // receives further down.
        group = accepted->groupId;
        ASSERT_TRUE(group == 1 || group == 2) << group;
        const auto& members = CurrentLesson->teams->at(group)->members;
        EXPECT_NE(std::find(members.begin(), members.end(), accepted), members.end());
    }
    const QJsonArray pushes = PushesThrough(zhang, omx3::PUSH_GROUP);
    const std::vector<qint32> commands = Commands(pushes);
    // Finding the result shows only that it was sent. Together with the next check, that the group
    // is the last command, it proves the order: the result came earlier.
    const auto result = std::find(commands.begin(), commands.end(), qint32(omx3::PUSH_APPLY_RESULT));
    ASSERT_NE(result, commands.end()) << QJsonDocument(pushes).toJson().toStdString();
    ASSERT_EQ(commands.back(), omx3::PUSH_GROUP) << "the group follows the result";
    EXPECT_EQ(ApplyResult(pushes), 1);
    EXPECT_EQ(pushes.last()[QStringLiteral("fields")][QStringLiteral("groupId")].toInt(), group);
    EXPECT_EQ(shell.notices, QStringList{QStringLiteral("5,1")}) << "another request still waits";
    EXPECT_EQ(Reported(WinStat()), QJsonArray{Pb("a0", QStringLiteral("李四"))});

    // The last one accepted by a click: More stops flashing.
    form->ApplyLvItemClick(ItemOf(*form, QStringLiteral("a0")));
    EXPECT_EQ(ApplyResult(PushesThrough(li, omx3::PUSH_APPLY_RESULT)), 1);
    // The stop notice appears only now: accepting a1 left a0 waiting, while accepting a0 empties
    // the map.
    EXPECT_EQ(shell.notices, (QStringList{QStringLiteral("5,1"), QStringLiteral("5,0")}));
    EXPECT_TRUE(OnRoster(QStringLiteral("a0")));
    EXPECT_EQ(form->ApplyLv->count(), 0);
}

// Refused students cannot be freed at once, because the server still has connections bound to
// them. They are parked in RefusedApplicants until the lesson ends.
TEST_F(ApplyFormTest, RefusingAllTellsEachDeviceAndFreesThemOnlyOnceTheServerLetsGo) {
    TShellStandIn shell;
    THandheld& zhang = Applicant(QStringLiteral("a1"), QStringLiteral("张三"));
    THandheld& li = Applicant(QStringLiteral("a2"), QStringLiteral("李四"));
    auto* form = new TApplyForm();
    form->show();
    // Clicked straight after show, before the list has had time to fill, so the refusal must work
    // from the applications map and not from the listed rows.
    form->RefuseBtn->click();
    // ApplyForm turns null when the dialog is destroyed. From here on the local form pointer must
    // not be used.
    ASSERT_TRUE(ProcessUntil([] { return ApplyForm.isNull(); })) << "refusing all closes the dialog";
    EXPECT_EQ(ApplyResult(PushesThrough(zhang, omx3::PUSH_APPLY_RESULT)), 0);
    EXPECT_EQ(ApplyResult(PushesThrough(li, omx3::PUSH_APPLY_RESULT)), 0);
    EXPECT_EQ(shell.notices, QStringList{QStringLiteral("5,0")});
    {
        TModelLock lock;
        EXPECT_TRUE(Applicants->empty());
        // Both students have left the applications map but still exist, and neither was put on the
        // roster.
        EXPECT_EQ(RefusedApplicants.size(), 2u);
        EXPECT_FALSE(::Students->count(QStringLiteral("a1")));
    }
    // A refused device still connected goes on speaking as the student it was bound to.
    const QJsonObject answer = zhang.Ask(Frame(
        omx3::ASK, "AskReq",
        {{QStringLiteral("askData"), QJsonObject{{QStringLiteral("id"), 0},
                                                 {QStringLiteral("storageType"), "SHORT_TEXT"},
                                                 {QStringLiteral("mimeType"), "MT_TEXT"},
                                                 {QStringLiteral("data"), QStringLiteral("还能进吗？")}}}}));
    EXPECT_FALSE(answer.contains(QStringLiteral("error")));
    // Stopping the server drops the connections, and only then may the parked students be freed.
    dmMain->EndLesson();
    TModelLock lock;
    EXPECT_TRUE(RefusedApplicants.empty()) << "freed after the server stopped";
}

// A null map and an empty one behave differently: without a map the click does nothing and the
// dialog stays, with an empty one it closes and sends the stop notice.
TEST_F(ApplyFormTest, RefusingWithoutRequestsClosesOnlyWhenTheMapExists) {
    const struct {
        const char* what;
        bool map;
        bool closes;
        QStringList notices;
    } cases[] = {
        {"no applications map", false, false, {}},
        {"an empty map", true, true, {QStringLiteral("5,0")}},
    };
    for (const auto& c : cases) {
        TShellStandIn shell;
        {
            TModelLock lock;
            Applicants = c.map ? std::make_unique<TApplicantMap>() : nullptr;
        }
        auto* form = new TApplyForm();
        form->show();
        // The condition is false throughout, so this waits the full 600 ms and shows that filling
        // the list without a map leaves it empty.
        ProcessUntil([&] { return false; }, 600); // past the first fill
        EXPECT_EQ(form->ApplyLv->count(), 0) << c.what;
        form->RefuseBtn->click();
        // No event loop runs in the test, so a deletion the dialog has put off must be delivered
        // by hand before the null check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(ApplyForm.isNull(), c.closes) << c.what;
        EXPECT_EQ(shell.notices, c.notices) << c.what;
        // Goes through ApplyForm because form dangles once the dialog has closed itself. In the
        // first case this deletes the open dialog; in the second the pointer is null and nothing
        // happens.
        delete ApplyForm.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A refusal by the lesson's rules sends result 0 to the device and shows the teacher a message,
// yet the request stays in the map. An account already on the roster is passed over silently.
TEST_F(ApplyFormTest, AClickThatTheLessonRefusesTellsDeviceAndTeacherAndKeepsTheRequest) {
    const struct {
        const char* what;
        QString account;
        qint32 version;
        qint32 groupMode, groupCount;
        QString message; // empty: no message, no push, and the item stays listed
    } cases[] = {
        {"a client too old for ten groups", QStringLiteral("old"), 2, 1, 10,
         QStringLiteral("客户端版本太低，不能接入本服务器。")},
        {"groups set by the teacher", QStringLiteral("late3"), 3, 3, 2,
         QStringLiteral("已经完成分组，客户端不能接入。")},
        {"preset groups", QStringLiteral("late2"), 3, 2, 2, QStringLiteral("已经完成分组，客户端不能接入。")},
        {"an account on the roster", QStringLiteral("s2"), 3, 0, 0, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        THandheld& device = Applicant(c.account, QStringLiteral("申请人"), c.version);
        // Set after the device has applied, so it is the click that meets this case's grouping.
        // Requests of earlier cases are still waiting and stay listed, which is why items are
        // looked up by account.
        SetGroups(c.groupMode, c.groupCount);
        // Null for the first three accounts and the existing student for s2. Comparing the pointer
        // afterwards shows that the click neither added nor replaced a roster entry.
        TStudent* before = OnRoster(c.account);
        auto* form = new TApplyForm();
        form->show();
        // Fills the list at once, so the click need not wait for the dialog's own delayed fill.
        form->RefreshList();
        TModalDriver modal;
        // The answer has to be queued before the click, because the message box blocks inside the
        // click until it is closed.
        if (!c.message.isEmpty()) modal.Expect(TModalDriver::Ok);
        form->ApplyLvItemClick(ItemOf(*form, c.account));
        EXPECT_EQ(modal.texts, c.message.isEmpty() ? QStringList() : QStringList{c.message});
        EXPECT_EQ(modal.unexpected, 0);
        // After a message the item leaves the list although its request still waits; without one
        // the item stays. The refill below brings the removed item back from the map.
        EXPECT_EQ(ItemOf(*form, c.account) != nullptr, c.message.isEmpty()) << "the click's item";
        if (!c.message.isEmpty())
            EXPECT_EQ(ApplyResult(PushesThrough(device, omx3::PUSH_APPLY_RESULT)), 0);
        else
            EXPECT_TRUE(device.Quiet(0.3)[QStringLiteral("pushes")].toArray().isEmpty());
        // Still waiting, and listed again at the next refill.
        EXPECT_TRUE(Applying(c.account));
        EXPECT_EQ(OnRoster(c.account), before);
        form->RefreshList();
        EXPECT_TRUE(ItemOf(*form, c.account));
        delete form;
        // Clears deletions still pending, so the next case's dialog starts without leftovers of
        // this one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The handheld goes by the same admission rules as the click but gets a number back: 0 for
// accepted, -1 for an unknown account or one on the roster, -4 for finished grouping and -5 for a
// client too old.
TEST_F(ApplyFormTest, TheHandheldAcceptsByAccountAndRefusesAll) {
    TShellStandIn shell;
    // Ten random groups: too many for an old client, none built, so the drawn group has no members.
    SetGroups(1, 10);
    THandheld& ok = Applicant(QStringLiteral("ok"), QStringLiteral("小明"));
    THandheld& old = Applicant(QStringLiteral("old"), QStringLiteral("小红"), 2);
    Applicant(QStringLiteral("s2"), QStringLiteral("重名"));
    auto* form = new TApplyForm();
    form->show();
    LogInHandheld();
    EXPECT_EQ(Reported(WinStat()),
              (QJsonArray{Pb("ok", QStringLiteral("小明")), Pb("old", QStringLiteral("小红")),
                          Pb("s2", QStringLiteral("重名"))}));
    // Window 5 with operation 1 asks to accept one account. A reply without a numeric code reads
    // as -100, which matches none of the expected codes, so a malformed answer cannot pass for a
    // result.
    auto accept = [&](const char* account) {
        return handheld
            ->Ask(StartOpt(5, 1, 0,
                           {{QStringLiteral("account"), QString::fromUtf8(account)}}))[QStringLiteral("code")]
            .toInt(-100);
    };
    // Version 2 meets ten random groups, one more than an old client can show.
    EXPECT_EQ(accept("old"), -5);
    EXPECT_EQ(accept("nobody"), -1);
    EXPECT_EQ(accept("s2"), -1) << "already on the roster";
    EXPECT_EQ(accept("ok"), 0);
    ASSERT_TRUE(OnRoster(QStringLiteral("ok")));
    // The group push arrives although no team was built: the group number is drawn from the count
    // alone.
    const QJsonArray pushes = PushesThrough(ok, omx3::PUSH_GROUP);
    EXPECT_EQ(ApplyResult(pushes), 1);
    EXPECT_EQ(Commands(pushes).back(), omx3::PUSH_GROUP);
    // Only the accepted student is gone. The refused ones stay both in the handheld's report and
    // in the dialog's list, so they can be tried again or refused together.
    EXPECT_EQ(Reported(WinStat()),
              (QJsonArray{Pb("old", QStringLiteral("小红")), Pb("s2", QStringLiteral("重名"))}));
    EXPECT_EQ(Listed(*form), (QStringList{QStringLiteral("old 小红"), QStringLiteral("s2 重名")}));
    EXPECT_TRUE(old.Quiet(0.3)[QStringLiteral("pushes")].toArray().isEmpty())
        << "a refusal by number sends nothing";

    SetGroups(3, 10);
    Applicant(QStringLiteral("new"), QStringLiteral("新人"));
    // With mode 3 the grouping is finished, so this client, which is not too old, gets -4 instead
    // of the -5 above.
    EXPECT_EQ(accept("new"), -4);
    EXPECT_TRUE(shell.notices.isEmpty()) << "the handheld's accepts tell the shell nothing";

    // Operation 2 refuses everyone still waiting, takes no account and closes the dialog just as
    // its own button does.
    EXPECT_EQ(handheld->Ask(StartOpt(5, 2))[QStringLiteral("code")].toInt(), 0);
    ASSERT_TRUE(ProcessUntil([] { return ApplyForm.isNull(); }));
    // This is the first push the old client gets: its earlier refusal by number was silent, while
    // refusing all tells the devices.
    EXPECT_EQ(ApplyResult(PushesThrough(old, omx3::PUSH_APPLY_RESULT)), 0);
    EXPECT_EQ(shell.notices, QStringList{QStringLiteral("5,0")});
    // With the dialog gone, the handheld must no longer be shown the requests window.
    EXPECT_NE(WinStat()[QStringLiteral("winType")].toInt(), 5);
}

} // namespace
