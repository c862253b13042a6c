/*
 * Checks a lesson from outside: its replies to GET_MAX, its work folder, the second sign-in
 * window, the numbering, order and scores of activities, and the building of groups. Each test
 * makes its own LessonFixture, which also sets and clears the globals the model works through. The
 * usual path is to add students, push an activity, store answers through Choice or Reply, call
 * Finish and then read the reply that the lesson builds. Students come before BuildTeams, because
 * the groups are filled from the students' group numbers at that call.
 */
#include "LessonFixture.h"

#include "TAnswer.h"
#include "TDataResource.h"
#include "TGroupChat.h"
#include "TModelException.h"
#include "TOptionQuestionContent.h"
#include "TReplyQuestionContent.h"

#include "LessonBiz.pb.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unistd.h>

namespace {

// Gives null when the activity holds another kind of content, so call it only on one pushed with
// PushChoice. The content stays owned by the activity.
TOptionQuestionContent* Choice(TAct* act) {
    return dynamic_cast<TOptionQuestionContent*>(act->content.get());
}
// The same for an activity pushed with PushReply; any other gives null.
TReplyQuestionContent* Reply(TAct* act) {
    return dynamic_cast<TReplyQuestionContent*>(act->content.get());
}

// Puts the fields that are set on one line for failure messages, which also shows which ones are
// absent.
std::string Show(const omx3::GetMaxRes& res) {
    return res.ShortDebugString();
}

} // namespace

TEST(Lesson, NewLessonAnswersGetMaxWithNothing) {
    LessonFixture f;
    TStudent* s = f.AddStudent(QStringLiteral("01"), QStringLiteral("甲"));
    EXPECT_EQ(f.lesson->GetLastAct(), nullptr);

    auto res = f.lesson->BuildMaxRes(s, nullptr);
    EXPECT_EQ(res->max(), 0);
    // Presence and value are checked apart: an unset field also reads as 0, so the value alone
    // would not show that the field was sent.
    EXPECT_TRUE(res->has_isactive());
    EXPECT_EQ(res->isactive(), 0);
    EXPECT_FALSE(res->has_evaluate()) << "the GET_MAX handler sets the student's flowers";
    EXPECT_FALSE(res->has_correct());
    EXPECT_FALSE(res->has_answer());

    TTeam team(1);
    auto teamRes = f.lesson->BuildTeamMaxRes(&team, nullptr);
    EXPECT_EQ(teamRes->max(), 0);
    EXPECT_EQ(teamRes->evaluate(), 0);
    // Unlike the student's reply, the group screen's carries evaluate from the start, so it
    // already has all its required fields when it is built.
    EXPECT_TRUE(teamRes->has_evaluate());
    EXPECT_EQ(teamRes->isactive(), 0);
    EXPECT_TRUE(teamRes->IsInitialized()) << Show(*teamRes);
}

TEST(Lesson, WorkFolderFollowsTheCourseOrThePrivateTemporaryFolder) {
    LessonFixture f;
    const QString withCourse = f.lesson->GetWorkDir();
    EXPECT_EQ(withCourse, f.dir.path() + QStringLiteral("/3"));
    EXPECT_TRUE(QFileInfo(withCourse).isDir());

    QTemporaryDir tmp;
    // The old value is kept and put back right after the folder is asked for, before any check, so
    // a failed check cannot leave later tests with this test's temporary folder.
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", tmp.path().toUtf8());
    // With no course there is no course folder, so the lesson falls back to the temporary one.
    TLesson loose(nullptr, 3);
    const QString dir = loose.GetWorkDir();
    qputenv("TMPDIR", oldTmp);
    // The user id is part of the name, so users sharing a temporary folder get separate ones: id
    // 1000 gives "omx-1000/3".
    EXPECT_EQ(dir, tmp.path() + QStringLiteral("/omx-%1/3").arg(getuid()));
    EXPECT_TRUE(QFileInfo(dir).isDir());
    // Looks at the parent, the per-user folder, which other users may neither read nor write.
    EXPECT_EQ(QFileInfo(QFileInfo(dir).path()).permissions() & (QFile::ReadOther | QFile::WriteOther), 0);
}

// What GET_MAX tells a student and a group screen about the last activity.
TEST(Lesson, GetMaxTable) {
    // Each row's setup gets a fresh lesson with two students, both in group 2: the asker "01" at
    // roster[0] and "02" at roster[1].
    struct Case {
        const char* name;
        std::function<void(LessonFixture&, TStudent* asker)> setup;
        int max;
        int isActive;
        const char* correct;  // nullptr: absent
        const char* answerNo; // student number of the answer sent, nullptr: absent
    };
    const Case cases[] = {
        {"running question",
         [](LessonFixture& f, TStudent*) {
             // The material gets number 1 and the choice number 2, so max is 2. While the choice
             // runs, its correct flags are held back.
             f.PushMaterialText(QStringLiteral("看书"));
             f.PushChoice(4, true, QStringLiteral("0101"), 5);
         },
         2, 1, nullptr, nullptr},
        {"closed choice, answered",
         [](LessonFixture& f, TStudent* s) {
             TAct* act = f.PushChoice(4, true, QStringLiteral("0101"), 5);
             Choice(act)->PutChoice(s, QStringLiteral("0101"));
             // Closing the question is what lets the correct flags and the asker's own answer into
             // the reply.
             act->Finish();
         },
         1, 0, "0101", "01"},
        {"closed choice, not answered",
         [](LessonFixture& f, TStudent*) {
             TAct* act = f.PushChoice(4, true, QStringLiteral("0101"), 5);
             // The other student answers and there are no groups, so the asker gets the correct
             // flags but no answer.
             Choice(act)->PutChoice(f.roster[1].get(), QStringLiteral("1000"));
             act->Finish();
         },
         1, 0, "0101", nullptr},
        {"closed choice in groups gives the group's answer",
         [](LessonFixture& f, TStudent*) {
             TAct* act = f.PushChoice(4, false, QStringLiteral("0100"), 5, 1);
             Choice(act)->PutChoice(f.roster[1].get(), QStringLiteral("0100")); // same group as the asker
             act->Finish();
         },
         1, 0, "0100", "02"},
        {"closed open question, group mode 1",
         [](LessonFixture& f, TStudent*) {
             TAct* act = f.PushReply(1, 10, 1);
             // Stored by the groupmate, and in group mode 1 sent to the asker as the group's
             // answer. An open question has no correct flags to send.
             Reply(act)->PutReply(f.roster[1].get(), 1, QStringLiteral("答"), QString());
             act->Finish();
         },
         1, 0, nullptr, "02"},
        {"closed open question, group mode 2",
         [](LessonFixture& f, TStudent* s) {
             TAct* act = f.PushReply(1, 10, 2);
             // In group mode 2 even the student who wrote the answer does not get it back; the
             // group screen does, as the test after this table shows.
             Reply(act)->PutReply(s, 1, QStringLiteral("答"), QString());
             act->Finish();
         },
         1, 0, nullptr, nullptr},
        {"closed open question, no groups",
         [](LessonFixture& f, TStudent* s) {
             TAct* act = f.PushReply(1, 10);
             // Without groups an open answer is not sent back either, although a choice would be.
             Reply(act)->PutReply(s, 1, QStringLiteral("答"), QString());
             act->Finish();
         },
         1, 0, nullptr, nullptr},
        {"closed material", [](LessonFixture& f, TStudent*) { f.PushMaterialText(QStringLiteral("看书")); },
         1, 0, nullptr, nullptr},
        // The list is sorted closed-first: a running question pushed before a material stands
        // last in the list, yet the material is the activity pushed last.
        {"last by number, not by list place",
         [](LessonFixture& f, TStudent*) {
             f.PushChoice(4, false, QStringLiteral("1000"), 5);
             f.PushMaterialText(QStringLiteral("看书"));
         },
         2, 0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LessonFixture f;
        TStudent* asker = f.AddStudent(QStringLiteral("01"), QStringLiteral("甲"), 2);
        f.AddStudent(QStringLiteral("02"), QStringLiteral("乙"), 2);
        c.setup(f, asker);
        QStringList files;
        auto res = f.lesson->BuildMaxRes(asker, &files);
        res->set_evaluate(0); // as the handler does, so the record is complete
        EXPECT_TRUE(res->IsInitialized()) << Show(*res);
        EXPECT_EQ(res->max(), c.max) << Show(*res);
        EXPECT_EQ(res->isactive(), c.isActive) << Show(*res);
        EXPECT_EQ(res->has_correct(), c.correct != nullptr) << Show(*res);
        // The row's pointer is null when the field should be absent, so the value is compared only
        // when there is one.
        if (c.correct) {
            EXPECT_EQ(res->correct(), c.correct);
        }
        EXPECT_EQ(res->has_answer(), c.answerNo != nullptr) << Show(*res);
        if (c.answerNo) {
            EXPECT_EQ(res->answer().studentno(), c.answerNo);
        }
        EXPECT_TRUE(files.isEmpty()) << "text answers carry no file";
        // For a student, max is the number of the last activity, which GetLastAct must agree with.
        EXPECT_EQ(f.lesson->GetLastAct()->seq, c.max);
    }
}

TEST(Lesson, GroupScreenGetMaxTakesTheLastGroupActivityAndItsGroupAnswer) {
    LessonFixture f;
    TStudent* a = f.AddStudent(QStringLiteral("01"), QStringLiteral("甲"), 2);
    f.AddStudent(QStringLiteral("02"), QStringLiteral("乙"), 3);
    TAct* reply = f.PushReply(2, 10, 2);
    Reply(reply)->PutReply(a, 1, QStringLiteral("组二的答案"), QString());
    reply->Finish();
    f.PushMaterialText(QStringLiteral("后来的资料")); // no group mode: not the screen's

    TTeam two(2);
    auto res = f.lesson->BuildTeamMaxRes(&two, nullptr);
    // The later material has no group mode, so the screen stays at the reply question. A student
    // would be told 2.
    EXPECT_EQ(res->max(), 1) << Show(*res);
    EXPECT_EQ(res->evaluate(), 0);
    EXPECT_EQ(res->isactive(), 0);
    ASSERT_TRUE(res->has_answer()) << Show(*res);
    EXPECT_EQ(res->answer().answerdata().data(), "组二的答案");

    TTeam three(3);
    // Group 3 has a student, but nobody in it answered, and group 2's answer must not appear on
    // its screen.
    EXPECT_FALSE(f.lesson->BuildTeamMaxRes(&three, nullptr)->has_answer());

    // A student of the group gets nothing for group mode 2.
    EXPECT_FALSE(f.lesson->BuildMaxRes(a, nullptr)->has_answer());

    // A running group choice: active, and the correct flags stay hidden.
    f.PushChoice(4, false, QStringLiteral("0010"), 5, 1);
    res = f.lesson->BuildTeamMaxRes(&two, nullptr);
    // The material and the reply are closed and stand first, so the running choice is third in the
    // list as well as number 3. The next test pulls the two apart.
    EXPECT_EQ(res->max(), 3);
    EXPECT_EQ(res->isactive(), 1);
    EXPECT_FALSE(res->has_correct());
}

// The two replies count differently: a student's max is an activity number, while the screen's is
// a place in the lesson's list, counted from one.
TEST(Lesson, GroupScreenGetMaxGivesThePlaceInTheListNotTheNumber) {
    LessonFixture f;
    f.AddStudent(QStringLiteral("01"), QStringLiteral("甲"), 1);
    TAct* choice = f.PushChoice(4, false, QStringLiteral("0100"), 5, 1); // number 1, running
    f.PushMaterialText(QStringLiteral("资料"));                          // number 2, closed at once
    // Closed activities sort first: the running group choice, number 1, is second in the list.
    ASSERT_EQ(f.lesson->acts.back().get(), choice);
    TTeam one(1);
    const auto res = f.lesson->BuildTeamMaxRes(&one, nullptr);
    EXPECT_EQ(choice->seq, 1);
    // The list reads material (number 2), then choice (number 1), so the choice's place is 2
    // although its number is 1.
    EXPECT_EQ(res->max(), 2) << Show(*res);
    EXPECT_EQ(res->isactive(), 1);
}

TEST(Lesson, ClosedAnswerFileTravelsWithGetMax) {
    LessonFixture f;
    TStudent* a = f.AddStudent(QStringLiteral("01"), QStringLiteral("甲"), 1);
    TAct* act = f.PushReply(2, 10, 1);
    // A file answer: mime type 2, no text, and only the bare file name.
    Reply(act)->PutReply(a, 2, QString(), QStringLiteral("p.jpg"));
    act->Finish();
    QStringList files;
    auto res = f.lesson->BuildMaxRes(a, &files);
    ASSERT_TRUE(res->has_answer());
    // The reply is accompanied by the full path, made from the activity's work folder and the
    // stored name, so that the caller can send the file along.
    EXPECT_EQ(files, QStringList{act->GetWorkDir() + QStringLiteral("/p.jpg")});
}

TEST(Lesson, SecondSignInWindow) {
    LessonFixture f;
    EXPECT_FALSE(f.lesson->IsSecondSignInStarted());
    EXPECT_FALSE(f.lesson->IsSecondSignInOpen());

    f.lesson->StartSecondSignIn();
    EXPECT_TRUE(f.lesson->IsSecondSignInStarted());
    EXPECT_TRUE(f.lesson->IsSecondSignInOpen());

    // The moment to test is passed in as an offset from this start, which keeps the running clock
    // out of the table. Times are in days, hence the division by 86400 seconds.
    const TDateTime start = f.lesson->secondSignTime;
    // The window is 300 seconds with its end included. The edge lies between 300.0004 and 300.001,
    // which leaves room for rounding below a millisecond, since most such fractions of a day are
    // not exact.
    const struct {
        double seconds;
        bool open;
    } cases[] = {{0, true},        {1, true},        {299.999, true}, {300, true},
                 {300.0004, true}, {300.001, false}, {301, false},    {3600, false}};
    for (const auto& c : cases)
        EXPECT_EQ(f.lesson->IsSecondSignInOpen(start + c.seconds / 86400.0), c.open) << c.seconds << " s";
    EXPECT_TRUE(f.lesson->IsSecondSignInStarted()) << "a closed window still counts as started";

    // 300 and 301 seconds before now, as the lesson controller sees it.
    f.lesson->secondSignTime = Now() - 300.0 / 86400.0 + 0.2 / 86400.0;
    EXPECT_TRUE(f.lesson->IsSecondSignInOpen());
    // No margin is needed here, as time passing only takes the moment further beyond the end.
    f.lesson->secondSignTime = Now() - 301.0 / 86400.0;
    EXPECT_FALSE(f.lesson->IsSecondSignInOpen());
}

TEST(Lesson, AsksAreNumberedInArrivalOrderWithSafeSuffixes) {
    LessonFixture f;
    TStudent* s = f.AddStudent(QStringLiteral("01"), QStringLiteral("甲"));
    // A plain suffix is kept in lower case. One with a slash in it is dropped whole, not trimmed,
    // so it cannot turn the name of a saved file into a path to another folder.
    const struct {
        const char16_t* ext;
        const char16_t* kept;
    } cases[] = {{u".jpg", u".jpg"}, {u".PNG", u".png"}, {u"", u""},
                 {u"/../../x", u""}, {u"./", u""},       {u".j/g", u""}};
    int n = 0;
    for (const auto& c : cases) {
        TAsk* ask = f.lesson->AddAsk(s, QStringLiteral("问题"), QString::fromUtf16(c.ext));
        // Numbers start at 1 and rise by one for each ask, whatever became of its suffix.
        EXPECT_EQ(ask->num, ++n);
        EXPECT_EQ(ask->user, s);
        EXPECT_EQ(ask->fileExt, QString::fromUtf16(c.kept));
        EXPECT_EQ(ask->readState, 0);
        EXPECT_EQ(ask->readTime, 0);
        EXPECT_TRUE(IsTimeSet(ask->time));
    }
    // A refused suffix costs only the suffix: all six asks are in the list.
    EXPECT_EQ(f.lesson->asks.size(), std::size(cases));
}

TEST(Lesson, Scores) {
    LessonFixture f;
    TStudent* a = f.AddStudent(QStringLiteral("01"), QStringLiteral("甲"));
    TStudent* b = f.AddStudent(QStringLiteral("02"), QStringLiteral("乙"));
    f.PushMaterialText(QStringLiteral("看书"));
    TAct* choice = f.PushChoice(4, false, QStringLiteral("0100"), 5);
    TAct* reply = f.PushReply(1, 10);
    // The choice counts 5 and the reply 10; the material adds nothing. The total does not depend
    // on anyone having answered.
    EXPECT_EQ(f.lesson->GetTotalScore(), 15);
    EXPECT_EQ(f.lesson->GetStudentScore(a), 0);

    Choice(choice)->PutChoice(a, QStringLiteral("0100"));
    // A stored choice earns its points when the answers are scored, which works here without
    // closing the question first.
    choice->ScoreAnswers();
    TAnswer* answer = Reply(reply)->PutReply(a, 1, QStringLiteral("答"), QString());
    // An open answer has no correct flags to be compared with, so its score is set directly: 5 for
    // the choice and 7 here make 12.
    answer->score = 7;
    EXPECT_EQ(f.lesson->GetStudentScore(a), 12);
    EXPECT_EQ(f.lesson->GetStudentScore(b), 0);
}

// A material is closed as soon as it is pushed and questions run until finished, so pushing
// question, material, question gives the list order 2, 1, 3 while the numbers follow the pushes.
TEST(Lesson, AddActNumbersStartsAndKeepsTheStatusOrder) {
    LessonFixture f;
    TAct* q1 = f.PushChoice(4, false, QStringLiteral("1000"), 5);
    TAct* m2 = f.PushMaterialText(QStringLiteral("看书"));
    TAct* q3 = f.PushReply(1, 10);
    EXPECT_EQ(q1->seq, 1);
    EXPECT_EQ(m2->seq, 2);
    EXPECT_EQ(q3->seq, 3);
    // This index counts from zero, so after activity number 3 it is 2.
    EXPECT_EQ(f.lesson->lastActIdx, 2);
    ASSERT_EQ(f.lesson->acts.size(), 3u);
    EXPECT_EQ(f.lesson->acts[0].get(), m2) << "closed first";
    EXPECT_EQ(f.lesson->acts[1].get(), q1) << "running ones keep their order";
    EXPECT_EQ(f.lesson->acts[2].get(), q3);
    EXPECT_EQ(f.lesson->GetLastAct(), q3);
}

TEST(Groups, BuildTeamsTable) {
    struct Case {
        const char* name;
        TGroupMode mode;
        qint32 count;
        // The group number of each student in turn, for accounts s0, s1 and so on. In the free
        // choice row these are ignored, and all six groups start empty.
        std::vector<qint32> studentGroups;
        // Groups 1 up to the count exist even without members. The manual row asks for two, and
        // groups 0 and 5 are added because students carry those numbers.
        std::map<qint32, std::vector<QString>> expected; // group -> member accounts
    };
    const Case cases[] = {
        {"random",
         TGroupMode::Random,
         4,
         {1, 2, 2, 4},
         {{1, {"s0"}}, {2, {"s1", "s2"}}, {3, {}}, {4, {"s3"}}}},
        {"manual with a student outside the groups",
         TGroupMode::Teacher,
         2,
         {0, 2, 5},
         {{0, {"s0"}}, {1, {}}, {2, {"s1"}}, {5, {"s2"}}}},
        {"free choice", TGroupMode::Free, 6, {1, 2}, {{1, {}}, {2, {}}, {3, {}}, {4, {}}, {5, {}}, {6, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LessonFixture f;
        for (std::size_t i = 0; i < c.studentGroups.size(); ++i)
            f.AddStudent(QStringLiteral("s%1").arg(i), QStringLiteral("生%1").arg(i), c.studentGroups[i]);
        f.lesson->BuildTeams(c.mode, c.count, 10);
        EXPECT_EQ(f.lesson->GroupMode(), c.mode);
        EXPECT_EQ(f.lesson->groupCnt, c.count);
        EXPECT_EQ(f.lesson->groupMax, 10);
        ASSERT_TRUE(f.lesson->teams);
        ASSERT_TRUE(f.lesson->groupChats);
        EXPECT_TRUE(f.lesson->groupChats->empty());
        std::map<qint32, std::vector<QString>> got;
        for (const auto& [id, team] : *f.lesson->teams) {
            EXPECT_EQ(team->id, id);
            EXPECT_EQ(team->score, 0);
            // Taking the entry before the member loop creates it for an empty group too; otherwise
            // empty groups would be missing from the comparison.
            auto& members = got[id];
            for (TStudent* s : team->members)
                members.push_back(s->account);
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST(Groups, ScreensAreBoundAtGroupingAndGroupingHappensOnce) {
    LessonFixture f;
    f.AddStudent(QStringLiteral("01"), QStringLiteral("甲"), 2);
    TeamScreens[2] = std::make_unique<TTeamScreen>();
    TeamScreens[7] = std::make_unique<TTeamScreen>(); // a number the lesson did not ask for
    // Refers to the screen itself, which stays in place while the registry holds it, so the
    // group's pointer can be compared with it later.
    TTeamScreen& screen = *TeamScreens[2];

    // Mode None stores the count but makes neither groups nor chats, so the lesson is still open
    // to a real grouping.
    f.lesson->BuildTeams(TGroupMode::None, 3, 4);
    EXPECT_EQ(f.lesson->groupMode, 0);
    EXPECT_EQ(f.lesson->groupCnt, 3);
    EXPECT_FALSE(f.lesson->teams);
    EXPECT_FALSE(f.lesson->groupChats);

    f.lesson->BuildTeams(TGroupMode::Random, 3, 4); // mode 0 did not group the lesson
    ASSERT_TRUE(f.lesson->teams);
    // Screen 7 in the registry does not bring a group 7 into being: only the three groups asked
    // for exist.
    EXPECT_EQ(f.lesson->teams->size(), 3u);
    EXPECT_EQ(f.lesson->teams->at(2)->screen, &screen);
    // A group without a registered screen simply has none.
    EXPECT_EQ(f.lesson->teams->at(1)->screen, nullptr);
    TTeam* two = f.lesson->teams->at(2).get();

    // Caught by hand, because the empty message is checked as well as the exception itself.
    try {
        f.lesson->BuildTeams(TGroupMode::Free, 6, 9);
        ADD_FAILURE() << "a second grouping must raise";
    } catch (const TModelException& e) {
        EXPECT_TRUE(e.Message().isEmpty());
    }
    // The refused call must change nothing: mode, count and limit are those of the first grouping
    // and not 6 and 9, and group 2 is the very same object with its one member.
    EXPECT_EQ(f.lesson->groupMode, 1);
    EXPECT_EQ(f.lesson->groupCnt, 3);
    EXPECT_EQ(f.lesson->groupMax, 4);
    EXPECT_EQ(f.lesson->teams->at(2).get(), two);
    EXPECT_EQ(two->members.size(), 1u);
}

TEST(Groups, LessonFreesItsGroupsAndChats) {
    // Held by pointer so that the test can destroy the whole fixture before it ends.
    auto f = std::make_unique<LessonFixture>();
    TStudent* s = f->AddStudent(QStringLiteral("01"), QStringLiteral("甲"), 1);
    f->lesson->BuildTeams(TGroupMode::Random, 2, 5);
    // The chat below points at this activity and at the student, so freeing the lesson has to cope
    // with objects that refer to each other.
    TAct* act = f->PushReply(1, 10, 1);
    omx3::DataResourcePb text;
    text.set_id(0);
    text.set_storagetype(omx3::SHORT_TEXT);
    text.set_mimetype(omx3::MT_TEXT);
    text.set_data("大家好");
    (*f->lesson->groupChats)[1] = std::make_unique<TGroupChat>(1, act, s, text, QString());
    // The lesson owns chats, activities and groups; the students stay the roster's.
    f.reset();
    // Getting here is the check: a double free in the teardown would show as a crash or in a
    // memory checker, not as a failed comparison.
    SUCCEED();
}
