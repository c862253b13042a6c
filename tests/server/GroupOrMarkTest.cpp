// The re-send a student gets a moment after he (re)joined: his group or the groups to choose
// from, then a running marking task, by grouping mode, group, flag and marking state. And a
// lesson that ends while the re-send waits.
#include "PushFixture.h"

#include "Communal.pb.h"
#include "LessonBiz.pb.h"
#include "TAnswer.h"
#include "TOptionQuestionContent.h"

namespace {

// The states of MarkFormState that Arrange can set up, seen from the student who rejoins.
enum class Marking {
    None,
    // Open with students picked, but not started, so nothing to mark may be sent yet.
    NotStarted,
    Picked,
    // Picked students without the one who rejoins. He still has to mark them.
    PickedWithout,
    PickedFinished,
    Answers,
    // A question is marked, but the student has given no answer to it.
    AnswersWithout,
    Groups
};

struct Case {
    const char* name;
    qint32 mode;  // the lesson's grouping mode
    bool grouped; // the student is in group 1
    // True for a student who has just joined, false once he has chosen his group.
    bool resend;  // resendGroup
    Marking marking;
    // In the wording of Describe. An empty list means that the device must read nothing.
    QStringList expected; // what the device reads, in order
    // A # stands for the student's account, which is known only when the case runs.
    QStringList screens = {};
};

// A push as a short text: "group 1", "select 2", "mark students 2", "mark answers 1",
// "mark groups 2".
QString Describe(const ReadPush& push) {
    switch (push.cmd) {
    case omx3::PUSH_GROUP: {
        omx3::PushGroup m;
        m.ParseFromString(push.body);
        return QStringLiteral("group %1").arg(m.groupid());
    }
    case omx3::PUSH_SELECT_GROUP: {
        omx3::PushSelectGroup m;
        m.ParseFromString(push.body);
        return QStringLiteral("select %1").arg(m.groups_size());
    }
    case omx3::PUSH_MARK: {
        omx3::PushMark m;
        m.ParseFromString(push.body);
        // The type is looked at first, since it marks a push about answers. A push without it is
        // told apart by whether it lists groups.
        if (m.has_type()) return QStringLiteral("mark answers %1").arg(m.studnets_size());
        if (m.groups_size() > 0) return QStringLiteral("mark groups %1").arg(m.groups_size());
        return QStringLiteral("mark students %1 max %2").arg(m.studnets_size()).arg(m.max());
    }
    default:
        // An unexpected push appears as its bare command number, so it fails the comparison with a
        // readable text instead of vanishing.
        return QString::number(push.cmd);
    }
}

} // namespace

class GroupOrMark : public PushTest {
protected:
    void SetUp() override {
        PushTest::SetUp();
        // Short, because the table goes through the wait once for each of its cases. Needs the
        // server, so it follows the base SetUp.
        TDmServerTestHooks::SetResendDelay(*server, 20);
        other = AddStudent(QStringLiteral("other"), 2);
        question = AddAct(omx3::OPTION_QUESTION, 0, 0, 8);
        groupQuestion = AddAct(omx3::OPTION_QUESTION, 1);
    }

    // The lesson's groups 1 and 2, the marking state of the case, the student's answer.
    void Arrange(const Case& c, TStudent* student) {
        MakeGroups(c.mode, {1, 2});
        TModelLock lock;
        // The cases share one fixture, so what the last one left must go first. With None this
        // reset is the whole arrangement.
        MarkFormState.Reset();
        if (c.marking == Marking::None) return;
        MarkFormState.open = true;
        MarkFormState.started = c.marking != Marking::NotStarted;
        // Not a whole number, to show what the device gets: the fraction is dropped and 6.9 is
        // pushed as max 6, not 7.
        MarkFormState.maxScore = 6.9;
        switch (c.marking) {
        case Marking::NotStarted:
        case Marking::Picked:
        case Marking::PickedFinished:
            // The state owns the list but not the students in it. Both are counted, so this gives
            // "mark students 2".
            MarkFormState.students = std::make_unique<std::vector<TStudent*>>(std::vector{other, student});
            // He has marked already.
            if (c.marking == Marking::PickedFinished)
                MarkFormState.studentMarksByMarker[student->account][other->account] = 3;
            break;
        case Marking::PickedWithout:
            MarkFormState.students = std::make_unique<std::vector<TStudent*>>(std::vector{other});
            break;
        case Marking::Answers:
        case Marking::AnswersWithout: {
            // The act keeps owning its content; the form state just points to it. The cast relies
            // on question being an OPTION_QUESTION, as SetUp makes it.
            auto* content = static_cast<TOptionQuestionContent*>(question->content.get());
            MarkFormState.content = content;
            if (c.marking == Marking::Answers) {
                TAnswer* answer = content->PutChoice(student, QStringLiteral("0100"));
                answer->givenMarks[other] = -1;
            }
            break;
        }
        case Marking::Groups:
            // Here content belongs to the group question, and the push lists groups: both of the
            // lesson's groups, the student's own included.
            MarkFormState.content = static_cast<TQuestionContent*>(groupQuestion->content.get());
            break;
        case Marking::None:
            break;
        }
    }

    TStudent* other = nullptr;
    TAct* question = nullptr;
    TAct* groupQuestion = nullptr;
};

TEST_F(GroupOrMark, ResendFollowsModeGroupFlagAndMarking) {
    const std::vector<Case> cases = {
        {"no groups, no marking", 0, false, true, Marking::None, {}},
        {"no groups, picked marking", 0, false, true, Marking::Picked, {"mark students 2 max 6"}},
        {"preset groups, grouped", 2, true, true, Marking::None, {"group 1"}, {"update 1 #"}},
        {"preset groups, grouped, after choosing", 2, true, false, Marking::None, {}},
        {"preset groups, no group, picked marking",
         2,
         false,
         true,
         Marking::Picked,
         {"mark students 2 max 6"}},
        {"chosen groups, no group, marking runs", 4, false, true, Marking::Picked, {"select 2"}},
        {"chosen groups, no group, after choosing", 4, false, false, Marking::None, {"select 2"}},
        {"chosen groups, grouped, marking not started",
         4,
         true,
         true,
         Marking::NotStarted,
         {"group 1"},
         {"update 1 #"}},
        {"chosen groups, grouped, after choosing, answers",
         4,
         true,
         false,
         Marking::Answers,
         {"mark answers 1"}},
        {"preset groups, grouped, group marking",
         2,
         true,
         true,
         Marking::Groups,
         {"group 1", "mark groups 2"},
         {"update 1 #"}},
        // Every student marks the picked ones.
        {"not among the picked", 0, false, true, Marking::PickedWithout, {"mark students 1 max 6"}},
        {"gave all his marks", 0, false, true, Marking::PickedFinished, {}},
        {"no answer to mark from", 0, false, true, Marking::AnswersWithout, {}},
    };
    // Numbers the students, so that each case has a fresh one without marks, answers or a
    // connection from an earlier case.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Group 0 means that he is in no group.
        TStudent* student = AddStudent(QStringLiteral("s%1").arg(n++), c.grouped ? 1 : 0);
        Arrange(c, student);
        auto device = Connect(student);
        // Cleared after connecting, so that just the calls made by the re-send are compared.
        screens.Clear();
        server->PushGroupOrMark(student, c.resend);
        // Waits for the re-send in the background. Reading earlier could take its delay for
        // silence.
        ASSERT_TRUE(PushesDone());
        QStringList got;
        // The number of pushes isn't known beforehand, so reading goes on until the device has
        // heard nothing for 100 ms. A surplus push is collected too and fails the comparison.
        while (!device->Quiet(100)) {
            const auto push = device->Push();
            ASSERT_TRUE(push);
            got << Describe(*push);
        }
        // Joined into one text, the comparison covers content, order and number at once.
        EXPECT_EQ(got.join(QStringLiteral("; ")).toStdString(),
                  c.expected.join(QStringLiteral("; ")).toStdString());
        QStringList screensWanted = c.screens;
        screensWanted.replaceInStrings(QStringLiteral("#"), student->account);
        EXPECT_EQ(screens.Calls(), screensWanted);
    }
}

TEST_F(GroupOrMark, NothingAfterTheLessonEndedDuringTheWait) {
    // Long enough for the lines below to end the lesson while the re-send still sleeps; the 20 of
    // SetUp would leave that to chance.
    TDmServerTestHooks::SetResendDelay(*server, 400);
    TStudent* student = AddStudent(QStringLiteral("s"), 1);
    // With a lesson running this student would at least be sent his group, so the silence below
    // comes from the lesson's end.
    Case c{"", 2, true, true, Marking::Picked, {}};
    Arrange(c, student);
    auto device = Connect(student);

    // No lesson any more when the wait is over: nothing.
    server->PushGroupOrMark(student, true);
    {
        TModelLock lock;
        // Takes away just the global pointer. The fixture still owns the lesson and sets the
        // pointer again further down.
        CurrentLesson = nullptr;
    }
    // Waits until the re-send has woken and found no lesson.
    ASSERT_TRUE(PushesDone());
    EXPECT_TRUE(device->Quiet(100));

    // The lesson ends as the controller ends it: the server stops, then the students go.
    {
        TModelLock lock;
        CurrentLesson = lesson.get();
    }
    server->PushGroupOrMark(student, true);
    // Two re-sends are asleep when the server stops, so stopping has to deal with more than one.
    server->PushGroupOrMark(other, true);
    server->StopServer();
    // StopServer may not return while a re-send is pending, since the students it points to are
    // freed right after this.
    EXPECT_EQ(TDmServerTestHooks::BackgroundJobs(*server), 0);
    {
        TModelLock lock;
        // The pointers go first, in the global list and in the marking state, and the fixture's
        // students last, so nothing is left pointing to a freed one.
        Students->clear();
        MarkFormState.Reset();
        students.clear();
    }
    usleep(600000); // past the wait: a re-send still asleep would now meet freed students
    // Covers the whole test: neither the re-send without a lesson nor the two cut short by the
    // stop reached the screens.
    EXPECT_TRUE(screens.Calls().isEmpty());
}
