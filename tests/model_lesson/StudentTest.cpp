/*
 * Checks sign-in, record filling, roster queries and head pictures of a student, and the
 * connection state that teachers and team screens report. FakeConnection replaces the socket, so a
 * test can bind a connection and then change its state through a shared pointer. Two tests work on
 * the global Students and Applicants maps: they hold a TModelLock for their whole body and reset
 * the maps at the end, so that no entry outlives its test. The picture test loads its expected
 * images itself and compares them with what AssignHeadImage hands out.
 */
#include "Global.h"
#include "ModelLock.h"
#include "TStudent.h"
#include "TTeacher.h"
#include "TTeam.h"
#include "Utils.h"

#include "RoomBiz.pb.h"

#include <QImage>

#include <google/protobuf/text_format.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A connection whose socket state the test sets.
class FakeConnection : public TUserConnection {
public:
    FakeConnection(bool connected, QString ip) : connected(connected), ip(std::move(ip)) {}
    bool IsConnected() const override { return connected; }
    QString PeerIp() const override { return ip; }
    bool connected;
    QString ip;
};

} // namespace

TEST(Student, FreshStudent) {
    TStudent s(QStringLiteral("2024001"), QStringLiteral("张三"), QString(), 0, QString());
    EXPECT_EQ(s.signinState, SS_IDLE);
    EXPECT_EQ(s.signinTime, 0);
    EXPECT_EQ(s.secondSigninTime, 0);
    // This field starts at -1, unlike the counters and ids around it, which start at 0.
    EXPECT_EQ(s.lastActSeq, -1);
    EXPECT_EQ(s.groupId, 0);
    EXPECT_EQ(s.id, 0);
    EXPECT_EQ(s.headImg, nullptr);
    EXPECT_EQ(s.connection, nullptr);
    EXPECT_FALSE(s.IsOnline());
    EXPECT_TRUE(s.peerIp.isEmpty());
    EXPECT_EQ(s.pushCount, 0);
    EXPECT_EQ(s.versionCode, 0);
    EXPECT_EQ(s.evaluateCount + s.lessonScore + s.lessonCount + s.interactScore + s.performScore, 0);
    EXPECT_TRUE(s.password.isEmpty());
    EXPECT_TRUE(s.udid.isEmpty());
}

TEST(Student, SignInSetsTimeAndStateEachCall) {
    TStudent s(QStringLiteral("01"), QStringLiteral("甲"), QString(), 0, QString());
    s.SignIn();
    EXPECT_EQ(s.signinState, SS_SIGNIN);
    EXPECT_TRUE(IsTimeSet(s.signinTime));
    // The stamp is put back by hand because two calls in quick succession could read the same
    // clock value, and the greater-than check below would then fail although the second call had
    // set the time.
    s.signinTime = 45000.5; // an earlier sign-in
    s.SignIn();
    EXPECT_GT(s.signinTime, 45000.5);
}

// Each row builds a student, lets FillPb write its record and compares that with a record parsed
// from protobuf text. Adding a row is enough to cover another combination of nickname, class and
// connection.
TEST(Student, FillPbTable) {
    struct Case {
        const char* name;
        QString nickname;
        qint64 clazzId;
        QString clazzName;
        std::shared_ptr<FakeConnection> connection;
        const char* expected; // the record as protobuf text
    };
    // The class id alone decides on both class fields: with id 0 the name 三班 is dropped, while
    // with id 7 an empty name is still written. The address appears just when a connection is
    // bound and its socket is up.
    const Case cases[] = {
        {"roster student", {}, 0, {}, nullptr, R"(id: 0 account: "01" truename: "甲" electiveTime: 0)"},
        {"nickname",
         QStringLiteral("小甲"),
         0,
         {},
         nullptr,
         R"(id: 0 account: "01" truename: "甲" nickname: "小甲" electiveTime: 0)"},
        {"class name without class id",
         {},
         0,
         QStringLiteral("三班"),
         nullptr,
         R"(id: 0 account: "01" truename: "甲" electiveTime: 0)"},
        {"class id with an empty name",
         {},
         7,
         {},
         nullptr,
         R"(id: 0 account: "01" truename: "甲" clazzId: 7 clazzName: "" electiveTime: 0)"},
        {"connected",
         {},
         0,
         {},
         std::make_shared<FakeConnection>(true, QStringLiteral("192.168.1.20")),
         R"(id: 0 account: "01" truename: "甲" electiveTime: 0 ip: "192.168.1.20")"},
        {"socket gone",
         {},
         0,
         {},
         std::make_shared<FakeConnection>(false, QStringLiteral("192.168.1.20")),
         R"(id: 0 account: "01" truename: "甲" electiveTime: 0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TStudent s(QStringLiteral("01"), QStringLiteral("甲"), c.nickname, c.clazzId, c.clazzName);
        s.connection = c.connection;
        s.peerIp = QStringLiteral("10.0.0.1"); // the login copy is not what is sent
        omx3::StudentPb pb;
        s.FillPb(pb);
        omx3::StudentPb expected;
        // Parsing also fails when the text leaves out a required field, so a row with an
        // incomplete expectation stops here instead of giving a misleading difference.
        ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(c.expected, &expected));
        // Comparing the bytes tells a field that is set but empty from one that is not set:
        // clazzName: "" takes two bytes on the wire, an absent name none.
        EXPECT_EQ(pb.SerializeAsString(), expected.SerializeAsString())
            << pb.ShortDebugString() << "\nexpected " << expected.ShortDebugString();
        EXPECT_TRUE(pb.IsInitialized());
        EXPECT_FALSE(pb.has_pwd());
        EXPECT_FALSE(pb.has_pregroup());
    }
}

TEST(Student, SignedInBelowVersion) {
    TModelLock lock;
    // This vector owns the students, while the Students map holds plain pointers to them. The map
    // is therefore reset before the vector goes out of scope.
    std::vector<std::unique_ptr<TStudent>> roster;
    Students = std::make_unique<TStudentMap>();
    auto add = [&](const char* account) {
        roster.push_back(
            std::make_unique<TStudent>(QString::fromUtf8(account), QString(), QString(), 0, QString()));
        (*Students)[roster.back()->account] = roster.back().get();
        return roster.back().get();
    };
    TStudent* agent = add("01");
    // The version code is still 0, which is below 1, yet this student is not counted: the query
    // passes over those whom the teacher signed in.
    agent->signinState = SS_AGENT_SIGNIN; // signed in by the teacher: no time
    EXPECT_FALSE(HasSignedInStudentBelowVersion(1));

    TStudent* modern = add("02");
    modern->SignIn();
    modern->versionCode = 3;
    EXPECT_FALSE(HasSignedInStudentBelowVersion(1));

    TStudent* old = add("03");
    // No version is set after this sign-in, so the code stays at its initial 0, and 0 < 1 makes
    // the query true. One such student is enough, although 02 has version 3.
    old->SignIn();
    EXPECT_TRUE(HasSignedInStudentBelowVersion(1));
    // The comparison is strict: version 1 is not below 1, but it is below 2.
    old->versionCode = 1;
    EXPECT_FALSE(HasSignedInStudentBelowVersion(1));
    EXPECT_TRUE(HasSignedInStudentBelowVersion(2));
    Students.reset();
    EXPECT_FALSE(HasSignedInStudentBelowVersion(1)) << "no course: no student";
}

TEST(Student, ClearApplicants) {
    TModelLock lock;
    // Without a map the call must do nothing, and in particular must not create an empty one.
    Applicants.reset();
    ClearApplicants();
    EXPECT_FALSE(Applicants);

    Applicants = std::make_unique<TApplicantMap>();
    (*Applicants)[QStringLiteral("a")] =
        std::make_unique<TStudent>(QStringLiteral("a"), QString(), QString(), 0, QString());
    (*Applicants)[QStringLiteral("b")] = nullptr;
    // The map holds one student and one null entry here. Both must go, while the map object itself
    // stays in place for further applicants.
    ClearApplicants();
    ASSERT_TRUE(Applicants);
    EXPECT_TRUE(Applicants->empty());
    Applicants.reset();
}

TEST(ConnectedUser, OnlineAndScreenConnection) {
    TTeacher teacher(QStringLiteral("1001"), QString(), QStringLiteral("王老师"));
    EXPECT_FALSE(teacher.IsOnline());
    teacher.connection = std::make_shared<FakeConnection>(true, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(teacher.IsOnline());

    TTeam team(2);
    EXPECT_FALSE(team.IsScreenConnected());
    TTeamScreen screen;
    team.screen = &screen;
    EXPECT_FALSE(team.IsScreenConnected()) << "no connection context";
    // The test keeps its own pointer to the connection so that it can take the socket down after
    // the screen has been bound to it.
    auto connection = std::make_shared<FakeConnection>(true, QStringLiteral("127.0.0.1"));
    screen.connection = connection;
    EXPECT_TRUE(team.IsScreenConnected());
    connection->connected = false;
    EXPECT_FALSE(team.IsScreenConnected());
    EXPECT_TRUE(screen.IsOnline()) << "online follows the binding, not the socket";
}

TEST(Student, HeadPictureFollowsTheOnlineState) {
    QImage online;
    QImage offline;
    LoadBitmapFromResource(online, PictureName("HEAD_DEFAULT"));
    LoadBitmapFromResource(offline, PictureName("HEAD_OFFLINE"));
    // The two pictures must exist and differ, or the comparisons below could not tell which of
    // them was handed out.
    ASSERT_FALSE(online.isNull());
    ASSERT_NE(online, offline);

    // The first call of the run asks for the offline picture: both get loaded, the
    // offline one is given.
    QImage target;
    qint32 pictureSet = 0;
    TStudent::AssignHeadImage(target, false, pictureSet);
    EXPECT_EQ(target, offline);
    EXPECT_EQ(pictureSet, 1);

    // The 1 left by the first call is overwritten, so the check below passes only if this call
    // sets the value itself.
    pictureSet = 7;
    TStudent::AssignHeadImage(target, true, pictureSet);
    EXPECT_EQ(target, online);
    EXPECT_EQ(pictureSet, 1);

    // The target gets its own copy: drawing on it leaves the cached picture alone.
    target.fill(Qt::red);
    // A fresh image receives the picture once more. If the red fill had reached pixels shared with
    // the cache, this copy would be red too.
    QImage again;
    TStudent::AssignHeadImage(again, true, pictureSet);
    EXPECT_EQ(again, online);
}
