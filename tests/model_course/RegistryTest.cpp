// The teacher's login check, the group-screen registries and the random source.
#include "ModelLock.h"
#include "TLesson.h"
#include "TRandom.h"
#include "TStudent.h"
#include "TSubject.h"
#include "TTeacher.h"
#include "TTeam.h"
#include "Typedef.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <vector>

// Each row builds a teacher from the stored pair and tries the given pair. The number must exist
// and match exactly, and the password is compared only when one is stored, so T01 without a
// password accepts "whatever" while T01 with "pw" refuses an empty one.
TEST(Teacher, CheckLoginComparesCodeUnitsExactly) {
    struct Case {
        const char16_t* number;
        const char16_t* password;
        const char16_t* givenNumber;
        const char16_t* givenPassword;
        bool accepted;
    };
    const Case cases[] = {
        {u"", u"", u"", u"", false},      // no account
        {u"", u"pw", u"", u"pw", false},  // a password alone is no account
        {u"T01", u"", u"T01", u"", true}, // no password stored: any password
        {u"T01", u"", u"T01", u"whatever", true},
        {u"T01", u"pw", u"T01", u"pw", true},
        {u"T01", u"pw", u"T01", u"", false},
        {u"T01", u"pw", u"T01", u"PW", false},  // case counts in the password
        {u"T01", u"pw", u"t01", u"pw", false},  // and in the number
        {u"T01", u"pw", u" T01", u"pw", false}, // nothing is trimmed
        {u"T01", u"pw", u"T01 ", u"pw", false},
        {u"T01", u" pw", u"T01", u"pw", false},
        {u"T01", u"pw", u"T02", u"pw", false},
        {u"1001", u"123456", u"1001", u"123456", true},
        {u"\u00e9", u"pw", u"e\u0301", u"pw", false}, // nothing is normalised
    };
    for (const Case& c : cases) {
        const TTeacher teacher(QString::fromUtf16(c.number), QString::fromUtf16(c.password),
                               QStringLiteral("王"));
        EXPECT_EQ(teacher.CheckLogin(QString::fromUtf16(c.givenNumber), QString::fromUtf16(c.givenPassword)),
                  c.accepted)
            << "stored " << QString::fromUtf16(c.number).toStdString() << " given "
            << QString::fromUtf16(c.givenNumber).toStdString() << "/"
            << QString::fromUtf16(c.givenPassword).toStdString();
        // An account depends on the number alone: the row that stores only "pw" must report none,
        // just as its login is refused.
        EXPECT_EQ(teacher.HasAccount(), c.number[0] != 0);
        // CheckLogin only compares, so a teacher stays offline even in the rows where the login is
        // accepted.
        EXPECT_FALSE(teacher.IsOnline());
    }
}

TEST(Teacher, AReplacedTeacherStaysAlive) {
    ReplaceCurrentTeacher(std::make_unique<TTeacher>(QStringLiteral("1"), QString(), QStringLiteral("甲")));
    // A bare pointer kept across the next replacement; it stays usable only because replacing a
    // teacher does not free the old one.
    TTeacher* first = CurrentTeacher;
    ReplaceCurrentTeacher(std::make_unique<TTeacher>(QStringLiteral("2"), QString(), QStringLiteral("乙")));
    TModelLock lock;
    ASSERT_NE(CurrentTeacher, first);
    EXPECT_EQ(CurrentTeacher->number, QStringLiteral("2"));
    // A connection bound to the earlier teacher may still read it (ASan would see a free).
    EXPECT_EQ(first->name, QStringLiteral("甲"));
    // Number 2 belongs to the new teacher. The replaced one goes on checking against its own
    // number 1 and does not follow CurrentTeacher.
    EXPECT_FALSE(first->CheckLogin(QStringLiteral("2"), QString()));
}

TEST(TeamScreenRegistry, GroupNumbersSortUnsignedAndResetKeepsTheBroadcastGroup) {
    TModelLock lock;
    // The cast turns -1 into 0xffffffff, which is above 0x7fffffff, so an unsigned key puts it
    // behind the largest positive number instead of in front of 2.
    for (qint32 group : {7, -1, 2, std::numeric_limits<qint32>::max()})
        TeamScreens[static_cast<quint32>(group)] = std::make_unique<TTeamScreen>();
    std::vector<quint32> order;
    for (const auto& [group, screen] : TeamScreens)
        order.push_back(group);
    EXPECT_EQ(order, (std::vector<quint32>{2, 7, 0x7fffffffu, 0xffffffffu})) << "-1 sorts last";

    // These globals must still hold their starting values here, so a test that changes them has to
    // put them back, as the end of this one does.
    EXPECT_EQ(TeamScreenMode, TTeamScreenMode::Independent);
    EXPECT_EQ(BroadcastScreenId, 0);
    EXPECT_TRUE(CompareScreenIds.empty());
    TeamScreenMode = TTeamScreenMode::Compare;
    BroadcastScreenId = 7;
    CompareScreenIds = {7, 2};
    // The ids went in as 7, 2 and come out lowest first, so the set's order does not tell which
    // screen was chosen first.
    EXPECT_EQ(*CompareScreenIds.begin(), 2);
    ResetTeamScreenMode();
    EXPECT_EQ(TeamScreenMode, TTeamScreenMode::Independent);
    EXPECT_TRUE(CompareScreenIds.empty());
    EXPECT_EQ(BroadcastScreenId, 7) << "only the dialog, the activity push and the supervisor change it";
    EXPECT_EQ(TeamScreens.size(), 4u) << "the end of a lesson keeps the screens";

    // The group-screen server's end: the clients go, and no group points at one.
    TSubject course;
    TLesson lesson(&course, 1);
    CurrentLesson = &lesson;
    // Makes groups 1 and 2 and binds group 2 to the screen already registered under that number.
    lesson.BuildTeams(TGroupMode::Teacher, 2, 5);
    ASSERT_EQ(lesson.teams->at(2)->screen, TeamScreens.at(2).get());
    // Must be read before the screens are cleared. The later check asks only for a higher value,
    // not for a particular step.
    const quint64 generation = ModelGeneration();
    // Both are set away from their defaults so that the checks below show ClearTeamScreens
    // resetting them and not merely finding them unset.
    TeamScreenMode = TTeamScreenMode::GroupBroadcast;
    CompareScreenIds = {2};
    ClearTeamScreens();
    EXPECT_TRUE(TeamScreens.empty());
    // The group outlives its screen here, so its pointer has to be emptied or it would point at a
    // freed object.
    EXPECT_EQ(lesson.teams->at(2)->screen, nullptr);
    EXPECT_EQ(TeamScreenMode, TTeamScreenMode::Independent);
    EXPECT_TRUE(CompareScreenIds.empty());
    EXPECT_GT(ModelGeneration(), generation) << "remembered screen pointers go stale";
    // The lesson is a local object, so the global must let go of it before the test returns. The
    // broadcast group still holds the 7 set above and is put back by hand.
    CurrentLesson = nullptr;
    BroadcastScreenId = 0;
}

TEST(Random, DrawsStayInRangeAndRepeatWithTheSeed) {
    TRandom a(42);
    TRandom b(42);
    std::set<qint32> seen;
    // With 400 draws from four values, missing one is practically impossible, and the fixed seed
    // gives the same outcome on each run. Both generators must be drawn once per turn to stay in
    // step.
    for (int i = 0; i < 400; ++i) {
        const qint32 x = a.Between(1, 4);
        EXPECT_EQ(x, b.Between(1, 4));
        ASSERT_GE(x, 1);
        ASSERT_LE(x, 4);
        seen.insert(x);
    }
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(a.Between(5, 5), 5);
    // A reversed range is no error: the lower argument, 3, comes back.
    EXPECT_EQ(a.Between(3, 1), 3);
    // This range holds 2^32 values, a count that does not fit in 32 bits. Any result is valid, so
    // there is nothing to compare.
    const qint32 wide =
        ProcessRandom().Between(std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
    (void)wide; // the full range is a valid range
}

TEST(Queries, OptionFlagsToLettersLooksAtTwelveFlags) {
    struct Case {
        const char* flags;
        const char* letters;
    };
    // The place of a flag picks the letter and only the character 1 counts: in "2 1" the third
    // place is set, giving C. Thirteen ones stop at L, and a one in the thirteenth place alone
    // gives nothing.
    for (const Case& c : {Case{"", ""}, Case{"0000", ""}, Case{"1", "A"}, Case{"1x1", "AC"},
                          Case{"0101", "BD"}, Case{"01010", "BD"}, Case{"1111111111111", "ABCDEFGHIJKL"},
                          Case{"0000000000001", ""}, Case{"2 1", "C"}})
        EXPECT_EQ(OptionFlagsToLetters(QString::fromUtf8(c.flags)), QString::fromUtf8(c.letters)) << c.flags;
}
