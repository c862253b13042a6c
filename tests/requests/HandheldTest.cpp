// The teacher's handheld: its login against the course's teacher number and password, the
// limit on wrong passwords, and the two status requests only the teacher may make.
#include "RequestFixture.h"

#include "TLoginThrottle.h"
#include "TTeacher.h"
#include "TWinStatState.h"

namespace {

// The teacher's login uses the same LessonLoginReq message as the students' logins; only the
// command T_LESSON_LOGIN sets it apart. No versionCode is sent.
QJsonObject TLoginReq(const QString& id, const QString& password) {
    return Req(omx3::T_LESSON_LOGIN, "LessonLoginReq",
               {{QStringLiteral("id"), id}, {QStringLiteral("password"), password}});
}
QJsonObject WinStatReq() {
    return Req(omx3::GET_WIN_STAT, "GetWinStatReq");
}
QJsonObject ScreenReq() {
    return Req(omx3::T_SCREEN_RESOLUTION, "TScreenResolutionReq");
}
// Swaps the teacher of the lesson already open, so one lesson can serve several number and
// password pairs. The fixed name is what a successful login has to return.
void Teacher(const QString& number, const QString& password) {
    ReplaceCurrentTeacher(std::make_unique<TTeacher>(number, password, QStringLiteral("李老师")));
}

} // namespace

TEST_F(RequestTest, TeacherLoginComparesNumberAndPasswordExactly) {
    struct TCase {
        const char* name;
        QString number, password; // the course's
        QString id, typed;        // the handheld's
        qint32 error;
    };
    // An empty course password switches the password check off, while an empty course number
    // refuses even an equally empty id. Everything else must match character for character, so
    // neither case nor a trailing space is forgiven.
    const TCase cases[] = {
        {"Both match", "T01", "pw", "T01", "pw", 0},
        {"Password differs in case", "T01", "pw", "T01", "PW", omx3::PWD_ERROR},
        {"Number differs in case", "t01", "pw", "T01", "pw", omx3::PWD_ERROR},
        {"Number with a trailing space", "T01", "pw", "T01 ", "pw", omx3::PWD_ERROR},
        {"No password set takes any", "T01", "", "T01", "whatever", 0},
        {"No password set takes none", "T01", "", "T01", "", 0},
        {"No teacher number refuses all", "", "", "", "", omx3::PWD_ERROR},
    };
    Start();
    // All cases share one lesson and come from the loopback address. Four of the seven are
    // refused, which stays below the five wrong passwords that bring MORE_LOGIN_ERROR_LIMIT;
    // adding refused cases could turn a later PWD_ERROR into that error.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        Teacher(c.number, c.password);
        // Both frames travel in one script without naming a connection, so the second request
        // shows what the login before it did to the connection's rights.
        const QJsonObject report = Run({TLoginReq(c.id, c.typed), WinStatReq()});
        EXPECT_EQ(AnswerAt(report, 0).error, c.error);
        // Only a teacher's connection gets the window state.
        EXPECT_EQ(AnswerAt(report, 1).error, c.error ? omx3::NEED_LOGIN : 0);
        if (c.error == 0) {
            EXPECT_EQ(AnswerAt(report, 0).fields[QStringLiteral("teacher")].toString(),
                      QStringLiteral("李老师"));
            EXPECT_EQ(AnswerAt(report, 0).fields[QStringLiteral("subject")].toString(),
                      QStringLiteral("数学"));
            EXPECT_EQ(AnswerAt(report, 0).fields[QStringLiteral("versionCode")].toInt(), 4);
        }
    }
}

TEST_F(RequestTest, StatusRequestsAreTheTeachersOnly) {
    Start();
    // With no password set, the login further down succeeds with an empty one.
    Teacher(QStringLiteral("T01"), QString());
    const QJsonObject fresh = Run({WinStatReq(), ScreenReq()});
    EXPECT_EQ(AnswerAt(fresh, 0).error, omx3::NEED_LOGIN);
    EXPECT_EQ(AnswerAt(fresh, 1).error, omx3::NEED_LOGIN);
    // Signing in as a student does bind the connection, but must not open the teacher's requests.
    const QJsonObject student = Run({SignInReq("s1"), WinStatReq(), ScreenReq()});
    EXPECT_EQ(AnswerAt(student, 1).error, omx3::NEED_LOGIN);
    EXPECT_EQ(AnswerAt(student, 2).error, omx3::NEED_LOGIN);

    {
        // These states belong to the program and not to the lesson, so they are set before the
        // script runs and have to be undone by hand.
        WinStatState.SetPpt(true);
        omx3::TWinStat sub;
        sub.mutable_classoverwin()->set_group(2);
        WinStatState.Set(1, true, sub);
    }
    SysConfig->airplay = true;
    const QJsonObject teacher = Run({TLoginReq("T01", ""), WinStatReq(), ScreenReq()});
    // Undone before the checks, because the report already holds the answers and later tests must
    // not inherit the state.
    WinStatState.Reset();
    SysConfig->airplay = false;
    const QJsonObject stat = AnswerAt(teacher, 1).fields[QStringLiteral("winStat")].toObject();
    EXPECT_EQ(stat[QStringLiteral("ppt")].toInt(), 1);
    EXPECT_EQ(stat[QStringLiteral("airplay")].toInt(), 1);
    EXPECT_EQ(stat[QStringLiteral("winType")].toInt(), 1);
    EXPECT_EQ(stat[QStringLiteral("classOverWin")].toObject()[QStringLiteral("group")].toInt(), 2);
    // The expected size comes from the monitor of the machine running the test: a work area of
    // 2560 by 1400 gives 1920 by 1080, a smaller one is told as it is.
    const TRect work = GetPrimaryMonitor()->WorkRect;
    const QJsonObject size = AnswerAt(teacher, 2).fields;
    EXPECT_EQ(size[QStringLiteral("code")].toInt(), 0);
    EXPECT_EQ(size[QStringLiteral("W")].toInt(), std::min(work.Width(), 1920));
    EXPECT_EQ(size[QStringLiteral("H")].toInt(), std::min(work.Height(), 1080));
    // The field has to be missing altogether; one sent with a zero would fail too.
    EXPECT_FALSE(size.contains(QStringLiteral("teamScreen")));
}

TEST(ScreenSize, CappedAtFullHd) {
    // Each side is capped by itself and the aspect ratio is not kept: 3000 by 900 becomes 1920 by
    // 900.
    const std::pair<QSize, QSize> cases[] = {
        {{2560, 1400}, {1920, 1080}},
        {{1366, 728}, {1366, 728}},
        {{1920, 1200}, {1920, 1080}},
        {{3000, 900}, {1920, 900}},
    };
    for (const auto& [work, told] : cases)
        EXPECT_EQ(TDmServer::CappedScreenSize(work), told) << work.width() << "x" << work.height();
}

TEST_F(RequestTest, FiveWrongPasswordsBlockTheAddress) {
    Start();
    Teacher(QStringLiteral("T01"), QStringLiteral("pw"));
    QJsonArray frames;
    for (int i = 0; i < 5; ++i)
        frames.append(TLoginReq("T01", "guess"));
    // The sixth try carries the right password, so its refusal shows that the block outranks a
    // correct login. The fifth failure is still answered as a wrong password; the limit error
    // begins with the request after it.
    frames.append(TLoginReq("T01", "pw"));
    const QJsonObject report = Run(frames);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(AnswerAt(report, i).error, omx3::PWD_ERROR) << i;
    EXPECT_EQ(AnswerAt(report, 5).error, omx3::MORE_LOGIN_ERROR_LIMIT);
}

TEST(LoginThrottle, BlocksAfterFiveFailuresForItsTime) {
    using namespace std::chrono;
    // Every call is handed its time, so the test moves through the minute without sleeping.
    TLoginThrottle throttle(5, seconds(60));
    const auto t0 = TLoginThrottle::TClock::now();
    for (int i = 0; i < 4; ++i)
        throttle.Failed(QStringLiteral("10.0.0.1"), t0);
    EXPECT_FALSE(throttle.Blocked(QStringLiteral("10.0.0.1"), t0));
    throttle.Failed(QStringLiteral("10.0.0.1"), t0);
    // The block covers 60 seconds from the fifth failure with the end excluded: it holds at 59 and
    // is over at 60.
    EXPECT_TRUE(throttle.Blocked(QStringLiteral("10.0.0.1"), t0 + seconds(59)));
    EXPECT_FALSE(throttle.Blocked(QStringLiteral("10.0.0.2"), t0)) << "another address";
    EXPECT_FALSE(throttle.Blocked(QStringLiteral("10.0.0.1"), t0 + seconds(60)));
    // Were the five old failures still counted, this one would block the address again at once.
    throttle.Failed(QStringLiteral("10.0.0.1"), t0 + seconds(61));
    EXPECT_FALSE(throttle.Blocked(QStringLiteral("10.0.0.1"), t0 + seconds(61))) << "counts afresh";
    // Four failures, a success and one more failure make five in total, so only a count cleared by
    // the success leaves the address open.
    for (int i = 0; i < 4; ++i)
        throttle.Failed(QStringLiteral("10.0.0.3"), t0);
    throttle.Succeeded(QStringLiteral("10.0.0.3"));
    throttle.Failed(QStringLiteral("10.0.0.3"), t0);
    EXPECT_FALSE(throttle.Blocked(QStringLiteral("10.0.0.3"), t0)) << "a success forgets the failures";
}
