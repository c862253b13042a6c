// A student's LESSON_LOGIN and SIGN_IN, and the teacher handheld's login and status requests,
// from Python devices against a lesson the controller opened.
#include "RequestFixture.h"

#include "Global.h"
#include "TCollectionContent.h"
#include "TOptionQuestionContent.h"
#include "TStudent.h"
#include "TSubject.h"
#include "TTeacher.h"
#include "TTeam.h"
#include "TWinStatState.h"

#include <functional>

namespace {

using TSetup = std::function<void()>;

// Gives null for an account that is not on the roster. The lock is released on return, so a caller
// that goes on to use the student holds a lock of its own around the call, as SignedIn does;
// TModelLock is therefore taken twice by one thread here.
TStudent* Student(const QString& account) {
    TModelLock lock;
    const auto found = Students->find(account);
    return found == Students->end() ? nullptr : found->second;
}

// The account must be on the roster, since the result of the lookup is used without a null check.
void SignedIn(const QString& account) {
    TModelLock lock;
    Student(account)->SignIn();
}

// The setting belongs to the program and outlives a lesson, so a test running several lessons has
// to set it again for each.
void SetAutoJoin(bool on) {
    SysConfig->allowApply = on;
}

// Options fills the right answers with one zero per option, so the number of options is what
// differs between the cases.
void AddChoice(int options) {
    AddAct([options](TAct* act) -> std::unique_ptr<TContent> { return Options(act, options); });
}
// The first item has two options and only the second has the number asked for. A login check that
// stopped at the first item would miss the seven options.
void AddPaperWithChoice(int options) {
    AddAct([options](TAct* act) -> std::unique_ptr<TContent> {
        auto paper = std::make_unique<TPaperContent>(act, 4, QStringLiteral("p"));
        paper->AddItem(1, Options(act, 2));
        paper->AddItem(2, Options(act, options));
        return paper;
    });
}
// The activity keeps AddAct's default group mode of 0, so it is the group work content alone that
// an old client is refused for.
void AddGroupWork() {
    AddAct([](TAct* act) -> std::unique_ptr<TContent> {
        return std::make_unique<TGroupworkContent>(act, 5, QStringLiteral("g"));
    });
}
// Only the mode and the number are set and no teams are built, so the login has just the count to
// judge by.
void Groups(int count) {
    TModelLock lock;
    CurrentLesson->groupMode = 2;
    CurrentLesson->groupCnt = count;
}
// The device map may not exist yet in a lesson where no device was recorded, hence it is made on
// first use.
void DeviceOf(const QString& udid, const QString& account) {
    TModelLock lock;
    if (!StudentsByDevice) StudentsByDevice = std::make_unique<TStudentMap>();
    (*StudentsByDevice)[udid] = Student(account);
}
// count more roster students, signed in (state) without a time unless signed.
void ManySignedIn(int count, qint32 state) {
    TModelLock lock;
    for (int i = 0; i < count; ++i)
        CurrentSubject->CreateStudent(QStringLiteral("m%1").arg(i), QStringLiteral("m"), QString())
            ->signinState = state;
}
void SecondSignIn(double ageSeconds) {
    TModelLock lock;
    CurrentLesson->secondSignTime = Now() - ageSeconds / 86400.0;
}

// The setup runs in a newly opened lesson with students s1 to s3, just before the request is sent;
// an empty one leaves the lesson as it is. The signin value is compared only where error is 0, so
// refused cases carry a 0 that means nothing.
struct TLoginCase {
    const char* name;
    TSetup setup;
    QJsonObject request; // a LESSON_LOGIN or SIGN_IN frame
    qint32 error;        // expected STCException type, 0 for an answer
    qint32 signin;       // the answer's outcome, when answered
};

// Sends version 1 along, so a device case is not refused for an old client's limits.
QJsonObject Udid(const QString& udid) {
    return {{QStringLiteral("udid"), udid}, {QStringLiteral("versionCode"), 1}};
}

} // namespace

TEST_F(RequestTest, LoginAndSignInOutcomes) {
    const QString tooLong(65, u'a');
    // The signin values expected of a login are 0 for a student with nothing left to do, 1 for one
    // who still has to sign in, and 2 for a stranger who may sign up. A successful SIGN_IN answers
    // 0. Requests without a versionCode stand for the old client and are treated like version 0.
    const TLoginCase cases[] = {
        {"RosterStudentNotSignedIn", {}, LoginReq("s1", Ver(1)), 0, 1},
        {"RosterStudentSignedIn", [] { SignedIn("s1"); }, LoginReq("s1", Ver(1)), 0, 0},
        {"AgentSignedStillSignsIn", [] { Student("s1")->signinState = SS_AGENT_SIGNIN; },
         LoginReq("s1", Ver(1)), 0, 1},
        {"StrangerWithoutAutoJoin", [] { SetAutoJoin(false); }, LoginReq("x9", Ver(1)), omx3::PWD_ERROR, 0},
        {"StrangerWithAutoJoin", [] { SetAutoJoin(true); }, LoginReq("x9", Ver(1)), 0, 2},
        {"AccountCaseMatters", [] { SetAutoJoin(false); }, LoginReq("S1", Ver(1)), omx3::PWD_ERROR, 0},
        {"OneCharDeviceIgnored",
         [] {
             // The device is recorded for s2, yet s1 gets in with it, because an id of one
             // character is not taken as identifying a device. The same conflict with "dev-2"
             // below is refused.
             DeviceOf("0", "s2");
             SignedIn("s1");
         },
         LoginReq("s1", Udid("0")), 0, 0},
        {"OwnDevice",
         [] {
             DeviceOf("dev-1", "s1");
             SignedIn("s1");
         },
         LoginReq("s1", Udid("dev-1")), 0, 0},
        {"AnotherAccountsDevice", [] { DeviceOf("dev-2", "s2"); }, LoginReq("s1", Udid("dev-2")),
         omx3::UDID_SIGNINED, 0},
        {"OldClientTenGroups", [] { Groups(10); }, LoginReq("s1"), omx3::SYSTEM, 0},
        {"OldClientNineGroups", [] { Groups(9); }, LoginReq("s1"), 0, 1},
        {"VersionOneTenGroups", [] { Groups(10); }, LoginReq("s1", Ver(1)), 0, 1},
        {"OldClientSevenOptions", [] { AddChoice(7); }, LoginReq("s1", Ver(0)), omx3::SYSTEM, 0},
        {"OldClientSixOptions", [] { AddChoice(6); }, LoginReq("s1"), 0, 1},
        {"OldClientPaperWithSevenOptions", [] { AddPaperWithChoice(7); }, LoginReq("s1"), omx3::SYSTEM, 0},
        {"OldClientGroupWork", [] { AddGroupWork(); }, LoginReq("s1"), omx3::SYSTEM, 0},
        {"NewClientGroupWork", [] { AddGroupWork(); }, LoginReq("s1", Ver(2)), 0, 1},
        {"CapReachedRefusesEvenTheSignedIn",
         [] {
             // 299 others and s1 make 300, which reaches the cap. His own sign-in is among those
             // counted and still does not let him back in; with 299 in all, the case OneBelowCap
             // passes.
             ManySignedIn(299, SS_SIGNIN);
             SignedIn("s1");
         },
         LoginReq("s1", Ver(1)), omx3::LOGIN_USER_TOO_MORE, 0},
        {"CapCountsAgentSignIns", [] { ManySignedIn(300, SS_AGENT_SIGNIN); }, LoginReq("s1", Ver(1)),
         omx3::LOGIN_USER_TOO_MORE, 0},
        {"OneBelowCap", [] { ManySignedIn(299, SS_SIGNIN); }, LoginReq("s1", Ver(1)), 0, 1},
        {"SecondSignInOwed",
         [] {
             // He has signed in once, but a second sign-in was called 10 seconds ago and he has no
             // time for it, so the login asks him to sign in again.
             SignedIn("s1");
             SecondSignIn(10);
         },
         LoginReq("s1", Ver(1)), 0, 1},
        {"SecondSignInExpired",
         [] {
             // At 301 seconds the call is just over five minutes old and no longer asked for, so
             // the first sign-in is enough.
             SignedIn("s1");
             SecondSignIn(301);
         },
         LoginReq("s1", Ver(1)), 0, 0},
        // SIGN_IN
        {"SignInRoster", {}, SignInReq("s1"), 0, 0},
        {"SignInNotCapped", [] { ManySignedIn(300, SS_SIGNIN); }, SignInReq("s1"), 0, 0},
        {"SignInStrangerWithoutAutoJoin", [] { SetAutoJoin(false); }, SignInReq("x9"), omx3::PWD_ERROR, 0},
        {"SignInStrangerWithAutoJoin", [] { SetAutoJoin(true); }, SignInReq("x9"), 0, 0},
        {"SignInAnotherAccountsDevice", [] { DeviceOf("dev-2", "s2"); }, SignInReq("s1", Udid("dev-2")),
         omx3::UDID_SIGNINED, 0},
        {"SignInEmptyAccount", [] { SetAutoJoin(true); }, SignInReq(""), omx3::PARAM, 0},
        {"SignInLongAccount", [] { SetAutoJoin(true); }, SignInReq(tooLong), omx3::PARAM, 0},
        {"SignInSlash", [] { SetAutoJoin(true); }, SignInReq("../x"), omx3::PARAM, 0},
        {"SignInBackslash", [] { SetAutoJoin(true); }, SignInReq("a\\b"), omx3::PARAM, 0},
        {"SignInControl", [] { SetAutoJoin(true); }, SignInReq(QStringLiteral("a\nb")), omx3::PARAM, 0},
    };
    // Opens a lesson only so that the first pass of the loop has one to end.
    Start();
    for (const TLoginCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh lesson for every case: the next lesson of a new course.
        dmMain->EndLesson();
        // The folder goes only after the lesson has ended. Were it kept, strangers saved to the
        // course by earlier cases would be on the roster, and the seqNum of 1 checked below would
        // no longer hold from the second case on.
        ASSERT_TRUE(QDir(folder).removeRecursively() && QDir().mkpath(folder));
        // Undoes what the previous case may have switched on, before its own setup runs.
        SetAutoJoin(false);
        Start();
        if (c.setup) c.setup();
        const QJsonObject report = Run({c.request});
        const TAnswerView answer = AnswerAt(report, 0);
        EXPECT_EQ(answer.error, c.error);
        if (c.error == 0) {
            EXPECT_EQ(answer.fields[QStringLiteral("signin")].toInt(), c.signin);
            EXPECT_EQ(answer.fields[QStringLiteral("versionCode")].toInt(), 4);
            EXPECT_EQ(answer.fields[QStringLiteral("teacher")].toString(), QStringLiteral("李老师"));
            EXPECT_EQ(answer.fields[QStringLiteral("subject")].toString(), QStringLiteral("数学"));
            EXPECT_EQ(answer.fields[QStringLiteral("seqNum")].toInt(), 1);
        }
    }
}

TEST_F(RequestTest, LoginTellsTheOlderConnectionToGoButNeverItsOwn) {
    Start();
    const QJsonObject report = Run({
        SignInReq("s1", Ver(1)),           // conn 0 is his
        OnConn(LoginReq("s1", Ver(1)), 1), // conn 1 takes over: conn 0 is told to go
        HeartBeat(0),                      // collects what reached conn 0 meanwhile
        OnConn(LoginReq("s1", Ver(1)), 1), // again on his own connection: nothing is sent
        HeartBeat(1),
    });
    EXPECT_EQ(AnswerAt(report, 0).fields[QStringLiteral("signin")].toInt(), 0);
    EXPECT_EQ(AnswerAt(report, 1).fields[QStringLiteral("signin")].toInt(), 0);
    // He was signed in by the first frame, so both logins on conn 1 find nothing left to do.
    EXPECT_EQ(AnswerAt(report, 3).fields[QStringLiteral("signin")].toInt(), 0);
    // The whole list is compared, so a second disconnect caused by the repeated login would fail
    // as well.
    EXPECT_EQ(PushesOn(report, 0), std::vector<qint32>{omx3::PUSH_DISCONNECT});
    EXPECT_TRUE(PushesOn(report, 1).empty());
    // Three logins, then conn 1's close; conn 0's close changes nobody.
    EXPECT_TRUE(ProcessUntil([this] { return posts.Count(WM_STUDENTS_CHANGED) >= 4; }));
}

TEST_F(RequestTest, SignInJoinsAStrangerAndKeepsTheDeviceHis) {
    Start();
    SetAutoJoin(true);
    // The order matters: the first login only invites x9 to sign up, and the sign-in after it
    // creates him and ties dev-x to him. The third frame adds x8 without a name. Then x9 returns
    // on his own device, and s1 is refused on it for both login and sign-in.
    const QJsonObject report = Run({
        LoginReq("x9", Udid("dev-x")),
        SignInReq("x9", QJsonObject{{QStringLiteral("truename"), QStringLiteral("新同学")},
                                    {QStringLiteral("udid"), QStringLiteral("dev-x")}}),
        SignInReq("x8", QJsonObject{{QStringLiteral("udid"), QStringLiteral("dev-y")}}),
        LoginReq("x9", Udid("dev-x")),
        LoginReq("s1", Udid("dev-x")),
        SignInReq("s1", Udid("dev-x")),
    });
    EXPECT_EQ(AnswerAt(report, 0).fields[QStringLiteral("signin")].toInt(), 2);
    EXPECT_EQ(AnswerAt(report, 1).fields[QStringLiteral("signin")].toInt(), 0);
    EXPECT_EQ(AnswerAt(report, 2).fields[QStringLiteral("signin")].toInt(), 0);
    EXPECT_EQ(AnswerAt(report, 3).fields[QStringLiteral("signin")].toInt(), 0);
    EXPECT_EQ(AnswerAt(report, 4).error, omx3::UDID_SIGNINED);
    EXPECT_EQ(AnswerAt(report, 5).error, omx3::UDID_SIGNINED);
    {
        TModelLock lock;
        const TStudent* x9 = Student("x9");
        ASSERT_TRUE(x9);
        EXPECT_EQ(x9->truename, QStringLiteral("新同学"));
        EXPECT_EQ(x9->signinState, SS_SIGNIN);
        EXPECT_EQ(x9->lastActSeq, 0);
        // A sign-up without a truename gets this placeholder name.
        EXPECT_EQ(Student("x8")->truename, QStringLiteral("未命名"));
        // The two refused requests of s1 must not have moved the device to him.
        EXPECT_EQ(StudentsByDevice->at(QStringLiteral("dev-x")), x9);
    }
    // The workbook is read while the lesson is still open, so sign-ups must be saved as they
    // happen and not only when the lesson ends.
    const QJsonArray rows = BookRows(folder + QStringLiteral("/Subject.xlsx"));
    EXPECT_TRUE(HasRow(rows, QStringLiteral("x9"), QStringLiteral("新同学")))
        << QJsonDocument(rows).toJson().toStdString();
    EXPECT_TRUE(HasRow(rows, QStringLiteral("x8"), QStringLiteral("未命名")));
}

TEST_F(RequestTest, SignInKeepsTheFirstTimeAndFillsTheSecondSignIn) {
    Start();
    SignedIn("s1");
    TDateTime first = 0;
    {
        // The block lets go of the lock before Run, so it is not held while the device server
        // works on the same students.
        TModelLock lock;
        first = Student("s1")->signinTime;
        Student("s2")->signinState = SS_PERSONAL_LEAVE;
        // A second sign-in called just now makes the sign-in of s1 below count as his second.
        CurrentLesson->secondSignTime = Now();
    }
    const QJsonObject report = Run({SignInReq("s1", Ver(1)), SignInReq("s2", Ver(1))});
    EXPECT_EQ(AnswerAt(report, 0).fields[QStringLiteral("signin")].toInt(), 0);
    TModelLock lock;
    // Signing in again must leave the first time exactly as it was; the new time goes to
    // secondSigninTime instead.
    EXPECT_EQ(Student("s1")->signinTime, first);
    EXPECT_TRUE(IsTimeSet(Student("s1")->secondSigninTime));
    EXPECT_EQ(Student("s2")->signinState, SS_SIGNIN) << "a leave without a time gives way to the sign-in";
    EXPECT_EQ(Student("s1")->versionCode, 1);
}

TEST_F(RequestTest, LateSignUpInRandomGroupsJoinsOneOfThem) {
    Start();
    SetAutoJoin(true);
    {
        TModelLock lock;
        // The three groups are built before x9 exists and take up to ten members each, so there is
        // room for him wherever he lands.
        CurrentLesson->BuildTeams(TGroupMode::Random, 3, 10);
    }
    Run({SignInReq("x9")});
    TModelLock lock;
    const TStudent* x9 = Student("x9");
    ASSERT_TRUE(x9);
    // Group numbers run from 1 to 3 here. These checks end the test on failure, because the number
    // is used as the key into the teams below.
    ASSERT_GE(x9->groupId, 1);
    ASSERT_LE(x9->groupId, 3);
    const auto& members = CurrentLesson->teams->at(x9->groupId)->members;
    // The student's groupId and the group's member list have to agree. Counting exactly one
    // catches both a missing entry and a double one.
    EXPECT_EQ(std::count(members.begin(), members.end(), x9), 1);
}
