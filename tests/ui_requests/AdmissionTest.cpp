// Who may join the running lesson from the applications map, and what an accepted request
// moves: the rules of the requests dialog without a window.
#include "forms/requests/Admission.h"

#include "Global.h"
#include "ModelLock.h"
#include "TAct.h"
#include "TCollectionContent.h"
#include "TLesson.h"
#include "TOptionQuestionContent.h"
#include "TRandom.h"
#include "TStudent.h"
#include "TTeam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// Selects what Shape puts into the lesson's second activity. None leaves that activity without
// content, like the material before it.
enum class TKind { None, Choice, GroupWork, Paper };

// One row of the admission table. Shape reads options just for Choice and Paper, so the other rows
// leave it at 0.
struct TLessonShape {
    const char* what;
    qint32 groupMode;
    qint32 groupCnt;
    TKind kind;
    int options; // of the choice question, or of the paper's second item (its first has 4)
    bool beyond; // what an old client cannot show
};

// Appends an activity the lesson owns. The counter is raised first and the number passed on is one
// above it, so a counter going from 4 to 5 gives 6. The returned pointer stays good while the
// lesson keeps the activity, because the list holds owning pointers and its growth does not move
// the object.
TAct* AddAct(TLesson& lesson) {
    ++lesson.lastActIdx;
    lesson.acts.push_back(std::make_unique<TAct>(&lesson, 1, lesson.lastActIdx + 1,
                                                 TActSpec{.contentType = 24001,
                                                          .name = QStringLiteral("q"),
                                                          .mimeType = 1,
                                                          .text = QStringLiteral("t"),
                                                          .contentId = 1,
                                                          .resourceId = 1}));
    return lesson.acts.back().get();
}

// The last argument is a string with one '0' per option, so its length agrees with the option
// count: 7 options give "0000000".
std::unique_ptr<TOptionQuestionContent> Choice(TAct* act, int options) {
    return std::make_unique<TOptionQuestionContent>(act, 2, QStringLiteral("q"), 3, 1, QStringLiteral("t"),
                                                    QString(), options, false, 1, QString(options, u'0'));
}

void Shape(TLesson& lesson, const TLessonShape& shape) {
    lesson.groupMode = shape.groupMode;
    lesson.groupCnt = shape.groupCnt;
    // A material first: only what an activity holds counts, not how many there are.
    AddAct(lesson)->content.reset();
    TAct* act = AddAct(lesson);
    switch (shape.kind) {
    case TKind::None:
        act->content.reset();
        break;
    case TKind::Choice:
        act->content = Choice(act, shape.options);
        break;
    case TKind::GroupWork:
        act->content = std::make_unique<TGroupworkContent>(act, 9, QStringLiteral("g"));
        break;
    case TKind::Paper: {
        auto paper = std::make_unique<TPaperContent>(act, 9, QStringLiteral("p"));
        // The first item stays at 4 options, so the second alone decides the outcome. With 7
        // there, a check that stopped at the first item would wrongly find the paper showable.
        paper->AddItem(1, Choice(act, 4));
        paper->AddItem(2, Choice(act, shape.options));
        act->content = std::move(paper);
        break;
    }
    }
}

// The rows sit on both sides of each limit: 9 groups pass and 10 do not, 6 options pass and 7 do
// not. A group count matters only when a grouping mode is set, which is why 10 with mode 0 passes.
TEST(AdmissionTest, OldClientsAreKeptOutOfLessonsTheyCannotShow) {
    const TLessonShape shapes[] = {
        {"9 random groups", 1, 9, TKind::None, 0, false},
        {"10 random groups", 1, 10, TKind::None, 0, true},
        {"10 groups set by the teacher", 3, 10, TKind::None, 0, true},
        {"a count of 10 without grouping", 0, 10, TKind::None, 0, false},
        {"a choice of 6 options", 0, 0, TKind::Choice, 6, false},
        {"a choice of 7 options", 0, 0, TKind::Choice, 7, true},
        {"a group work", 0, 0, TKind::GroupWork, 0, true},
        {"a paper of 6 options at most", 0, 0, TKind::Paper, 6, false},
        {"a paper with a 7-option item", 0, 0, TKind::Paper, 7, true},
        {"12 groups and a choice of 8 options", 1, 12, TKind::Choice, 8, true},
    };
    for (const TLessonShape& shape : shapes) {
        TLesson lesson(nullptr, 1);
        Shape(lesson, shape);
        EXPECT_EQ(LessonBeyondOldClients(lesson), shape.beyond) << shape.what;
        // Version 2 is the last one kept out. With 10 random groups versions 0 and 2 are too old
        // while 3 and 4 are not; with 9 groups even version 0 may join.
        for (const qint32 version : {0, 2, 3, 4})
            EXPECT_EQ(ClientTooOld(version, lesson), shape.beyond && version <= 2)
                << shape.what << ", version " << version;
    }
}

// The process-wide maps and a lesson, as the requests dialog finds them; freed afterwards.
class AdmitTest : public ::testing::Test {
public:
    // Starts with one roster student and no index by id, so a test can tell whether an admission
    // filled the index. CurrentLesson only borrows the lesson, which the fixture owns.
    void SetUp() override {
        TModelLock lock;
        Students = std::make_unique<TStudentMap>();
        StudentsById.reset();
        Applicants = std::make_unique<TApplicantMap>();
        (*Students)[QStringLiteral("s1")] = Roster(QStringLiteral("s1"), 1);
        lesson = std::make_unique<TLesson>(nullptr, 1);
        CurrentLesson = lesson.get();
    }
    // The roster map holds plain pointers, so its students are deleted by hand before the map
    // goes. The applicants are owned by their map. This also runs with no applications map at all,
    // after the first refusal case has dropped it.
    void TearDown() override {
        TModelLock lock;
        lesson.reset();
        for (auto& [account, student] : *Students)
            delete student;
        Students.reset();
        StudentsById.reset();
        ClearApplicants();
        Applicants.reset();
    }
    // The caller takes over the new student; SetUp puts it into the roster map. Its name differs
    // from the one Apply gives, which lets a test see whether a request replaced the roster entry.
    static TStudent* Roster(const QString& account, qint64 id) {
        auto* student = new TStudent(account, QStringLiteral("在册"), QString(), 0, QString());
        student->id = id;
        return student;
    }
    // Files a request and returns a plain pointer to it. The pointer is taken before ownership
    // moves into the map and still names the same object after an admission moves it on to the
    // roster. The default version 3 is the lowest one that the rules do not treat as old.
    static TStudent* Apply(const QString& account, qint64 id, qint32 version = 3) {
        auto student =
            std::make_unique<TStudent>(account, QStringLiteral("申请") + account, QString(), 0, QString());
        student->id = id;
        student->versionCode = version;
        TStudent* raw = student.get();
        TModelLock lock;
        (*Applicants)[account] = std::move(student);
        return raw;
    }
    // Builds the teams under the keys 1 to count, the same numbers a student's groupId uses. A
    // count of 0 gives an empty team map, not a null one.
    void Groups(qint32 mode, qint32 count) {
        TModelLock lock;
        lesson->groupMode = mode;
        lesson->groupCnt = count;
        lesson->teams = std::make_unique<std::map<qint32, std::unique_ptr<TTeam>>>();
        for (qint32 i = 1; i <= count; ++i)
            (*lesson->teams)[i] = std::make_unique<TTeam>(i);
    }

    std::unique_ptr<TLesson> lesson;
    // The tests accept any group within range, so they do not depend on which one is drawn.
    TRandom random{7};
};

// An admission that is refused must change nothing: the sizes of both maps, the roster entry's
// name, the index and the sign-in time are compared after each case.
TEST_F(AdmitTest, RefusalsLeaveTheRequestAndTheRosterAsTheyWere) {
    const struct {
        const char* what;
        std::function<void(AdmitTest&)> prepare;
        QString key;
        TAdmission outcome;
    } cases[] = {
        {"no applications map", [](AdmitTest&) { Applicants.reset(); }, QStringLiteral("a1"),
         TAdmission::Gone},
        {"no such request", [](AdmitTest&) {}, QStringLiteral("zz"), TAdmission::Gone},
        {"on the roster already", [](AdmitTest&) { Apply(QStringLiteral("s1"), 77); }, QStringLiteral("s1"),
         TAdmission::OnRoster},
        {"a client too old", [](AdmitTest& t) { t.Groups(1, 10); }, QStringLiteral("old"),
         TAdmission::TooOld},
        {"preset groups", [](AdmitTest& t) { t.Groups(2, 3); }, QStringLiteral("a1"), TAdmission::Grouped},
        {"groups set by the teacher", [](AdmitTest& t) { t.Groups(3, 3); }, QStringLiteral("a1"),
         TAdmission::Grouped},
    };
    for (const auto& c : cases) {
        // Each case on maps of its own.
        TearDown();
        // The framework has already run SetUp once, so each pass clears that or the previous
        // case's state before building its own. The state of the last case is left to the
        // framework's TearDown.
        SetUp();
        Apply(QStringLiteral("a1"), 11);
        Apply(QStringLiteral("old"), 12, 2);
        // Runs after the two requests are filed, since the first case drops the map that Apply
        // writes into.
        c.prepare(*this);
        std::size_t applicants = 0;
        {
            TModelLock lock;
            // Counted after prepare, which can change the number: usually 2, but 3 with the extra
            // request for s1 and 0 without a map.
            applicants = Applicants ? Applicants->size() : 0;
        }
        const TAdmitted admitted = Admit(c.key, random);
        EXPECT_EQ(admitted.outcome, c.outcome) << c.what;
        // Only Gone comes without a student. The other refusals still return one, so the caller
        // has someone to send the answer to.
        EXPECT_EQ(admitted.student == nullptr, c.outcome == TAdmission::Gone) << c.what;
        TModelLock lock;
        EXPECT_EQ(Applicants ? Applicants->size() : 0, applicants) << c.what;
        EXPECT_EQ(Students->size(), 1u) << c.what;
        EXPECT_EQ(Students->at(QStringLiteral("s1"))->truename, QStringLiteral("在册")) << c.what;
        // The index may be missing or empty here; what matters is that a refused student was not
        // entered.
        EXPECT_TRUE(!StudentsById || StudentsById->empty()) << c.what;
        if (admitted.student) {
            EXPECT_EQ(admitted.student->signinTime, 0) << c.what;
        }
    }
}

TEST_F(AdmitTest, AnAcceptedStudentMovesToTheRosterSignedInAndGrouped) {
    Groups(1, 3);
    TStudent* first = Apply(QStringLiteral("a1"), 11);
    // Same id as the first: the index keeps the student it has.
    TStudent* second = Apply(QStringLiteral("a2"), 11);
    // The two are admitted one after the other, so the second meets an index that already holds id
    // 11.
    for (TStudent* student : {first, second}) {
        const TAdmitted admitted = Admit(student->account, random);
        ASSERT_EQ(admitted.outcome, TAdmission::Accepted);
        // The same object must come back: the request is moved to the roster, not copied, so
        // pointers to it held elsewhere stay good.
        ASSERT_EQ(admitted.student, student);
        TModelLock lock;
        EXPECT_FALSE(Applicants->count(student->account));
        EXPECT_EQ(Students->at(student->account), student);
        EXPECT_GT(student->signinTime, 0);
        EXPECT_EQ(student->signinState, SS_SIGNIN);
        ASSERT_GE(student->groupId, 1);
        ASSERT_LE(student->groupId, 3);
        // The group number and the team's member list are separate records of one fact, so both
        // are checked.
        const auto& members = (*lesson->teams)[student->groupId]->members;
        EXPECT_NE(std::find(members.begin(), members.end(), student), members.end());
    }
    TModelLock lock;
    // The roster is keyed by account and holds both students, while the index has room for one per
    // id and keeps a1.
    EXPECT_EQ(StudentsById->at(11), first);
    EXPECT_TRUE(Applicants->empty());
}

// With a count of 0 there is no range to draw from and no team to enter. The student is still
// accepted and gets group 1, without becoming a member of anything.
TEST_F(AdmitTest, RandomGroupingWithoutGroupsGivesGroupOne) {
    Groups(1, 0);
    TStudent* student = Apply(QStringLiteral("a1"), 11);
    ASSERT_EQ(Admit(QStringLiteral("a1"), random).outcome, TAdmission::Accepted);
    TModelLock lock;
    EXPECT_EQ(student->groupId, 1);
}

} // namespace
