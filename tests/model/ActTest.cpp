/*
 * Checks how an act derives its state from plain fields: status from times and content kind, order
 * among acts, seconds left, and what Start, Finish and the protobuf fills do with them. The tests
 * take acts from the fixture's AddAct, which hands them out already started and numbered from 1,
 * then write fields directly to reach the case they need. Answers and files belong to the act's
 * content, so the last tests go through the act and compare with what the content holds.
 */
#include "ModelFixture.h"

#include "Communal.pb.h"
#include "LessonBiz.pb.h"
#include "TAnswer.h"
#include "TContent.h"
#include "TDataResource.h"
#include "TModelException.h"
#include "TOptionQuestionContent.h"
#include "TReplyQuestionContent.h"

#include <algorithm>
#include <climits>

using ActTest = ModelFixture;

// Times are day numbers, and one counts as set only from 36501.0 on. A start below that is idle
// whatever the kind; with a start set, a material is closed at once, and a question is closed only
// if its end is set too. So an end of 36500.5 leaves a question active.
TEST_F(ActTest, StatusFollowsTimesAndContentKind) {
    struct Case {
        qint32 contentType;
        TDateTime start;
        TDateTime end;
        qint32 status;
    };
    const TDateTime now = Now();
    const Case cases[] = {
        {omx3::DATA, now, 0, omx3::AS_CLOSED},            // a material is closed once started
        {omx3::OPTION_QUESTION, now, 0, omx3::AS_ACTIVE}, // a question runs until finished
        {omx3::REPLY_QUESTION, now, now, omx3::AS_CLOSED},
        {omx3::OPTION_QUESTION, 0, 0, omx3::AS_IDLE},
        {omx3::OPTION_QUESTION, 36500.99, 0, omx3::AS_IDLE}, // day 36500 is not yet "set"
        {omx3::OPTION_QUESTION, 36501.0, 0, omx3::AS_ACTIVE},
        {omx3::OPTION_QUESTION, now, 36500.5, omx3::AS_ACTIVE},
        {omx3::DATA, 0, 0, omx3::AS_IDLE},
    };
    for (const auto& c : cases) {
        TAct* act = AddAct(c.contentType);
        act->startTime = c.start;
        act->endTime = c.end;
        EXPECT_EQ(act->GetStatus(), c.status)
            << "type " << c.contentType << " start " << c.start << " end " << c.end;
    }
}

TEST_F(ActTest, UnknownContentTypeIsRefused) {
    // The first two are real enum values that an act still does not take; 0 and -1 stand for
    // numbers off the list. The constructor itself must throw, so the line after it is reached
    // only on a wrong acceptance.
    for (qint32 type : {qint32(omx3::PAPER), qint32(omx3::GROUP_WORK), 0, -1}) {
        try {
            TAct act(lesson.get(), 0, 1,
                     TActSpec{.contentType = type,
                              .name = QStringLiteral("x"),
                              .mimeType = 1,
                              .text = QStringLiteral("t"),
                              .contentId = 1,
                              .resourceId = 1});
            ADD_FAILURE() << "type " << type << " accepted";
        } catch (const TModelException& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Unknow ContentType"));
        }
    }
}

TEST_F(ActTest, SortingPutsClosedByNumberThenRunningThenIdle) {
    TAct* running = AddAct(omx3::OPTION_QUESTION);
    TAct* closed2 = AddAct(omx3::OPTION_QUESTION);
    TAct* closed1 = AddAct(omx3::REPLY_QUESTION);
    TAct* idle = AddAct(omx3::OPTION_QUESTION);
    closed2->seq = 2;
    closed2->Finish();
    closed1->seq = 1;
    closed1->Finish();
    // AddAct started this one as well; clearing the start time is what makes it idle.
    idle->startTime = 0;
    std::vector<TAct*> list = {idle, running, closed2, closed1};
    // CompareActs is three-way; "< 0" turns it into the strict ordering std::sort requires, where
    // equal acts are not less than each other.
    std::sort(list.begin(), list.end(), [](TAct* a, TAct* b) { return CompareActs(a, b) < 0; });
    EXPECT_EQ(list, (std::vector<TAct*>{closed1, closed2, running, idle}));

    // Extreme ids and numbers compare by value, never by a wrapping difference.
    closed1->seq = INT_MIN;
    closed2->seq = INT_MAX;
    // As a 32-bit difference INT_MIN - INT_MAX wraps to 1, which would put closed1 last.
    EXPECT_EQ(CompareActs(closed1, closed2), -1);
    EXPECT_EQ(CompareActs(closed2, closed1), 1);
    running->id = INT_MIN;
    // With the same start time both acts are running and tie, so the id decides. Equal ids then
    // give 0 although AddAct numbered the two differently: seq orders closed acts only.
    idle->startTime = running->startTime;
    idle->id = INT_MAX;
    EXPECT_EQ(CompareActs(running, idle), -1);
    idle->id = running->id;
    EXPECT_EQ(CompareActs(running, idle), 0);
}

TEST_F(ActTest, RemainingSecondsCountDownAndStopAtZero) {
    struct Case {
        qint32 limit;
        double elapsed; // seconds since start
        qint32 left;
    };
    const Case cases[] = {
        {60, 0, 60},    {60, 10.4, 50}, {60, 59.9, 1}, {60, 60.5, 0},
        {60, 3600, 0},  {0, 10, -1},    {-5, 0, -1},   {INT_MAX, -1.0e9, INT_MAX}, // clock set back
        {1, 1.0e12, 0},                                                            // a start far in the past
    };
    TAct* act = AddAct(omx3::OPTION_QUESTION);
    for (const auto& c : cases) {
        act->limitTime = c.limit;
        // A day is 1.0, so seconds are divided by 86400; a negative elapsed time puts the start in
        // the future.
        act->startTime = Now() - c.elapsed / 86400.0;
        EXPECT_EQ(act->GetRemainSeconds(), c.left) << "limit " << c.limit << " elapsed " << c.elapsed;
    }
    act->limitTime = 60;
    act->startTime = Now() - 100.0 / 86400.0;
    act->Finish();
    EXPECT_EQ(act->GetRemainSeconds(), 0); // the end time is not consulted
}

TEST_F(ActTest, StartOfMaterialClosesItAndKeepsRules) {
    TAct* material = AddAct(omx3::DATA);
    material->limitTime = 30;
    // The arguments are seq, students, prior limit, time limit and group mode. A material takes
    // only the seq and the times: its limit stays 30, not 99, and the student set is dropped.
    material->Start(7, std::make_unique<TStudentSet>(TStudentSet{S(0)}), 2, 99, 1);
    EXPECT_EQ(material->seq, 7);
    EXPECT_EQ(material->endTime, material->startTime);
    EXPECT_EQ(material->limitTime, 30);
    EXPECT_EQ(material->groupMode, 0);
    EXPECT_EQ(material->students, nullptr);

    TAct* question = AddAct(omx3::OPTION_QUESTION);
    question->Start(8, std::make_unique<TStudentSet>(TStudentSet{S(0), S(1)}), 2, 99, 1);
    EXPECT_EQ(question->GetStatus(), omx3::AS_ACTIVE);
    EXPECT_EQ(question->limitPrior, 2);
    EXPECT_EQ(question->limitTime, 99);
    EXPECT_EQ(question->groupMode, 1);
    ASSERT_NE(question->students, nullptr);
    EXPECT_EQ(question->students->size(), 2u);
    // A null set replaces the earlier one, so a restart does not inherit the two students.
    question->Start(9, nullptr, 0, 0, 0);
    EXPECT_EQ(question->students, nullptr);

    question->Finish();
    // Start leaves the end time alone, and a set end time outweighs the new start.
    question->Start(10, nullptr, 0, 0, 0);
    EXPECT_EQ(question->GetStatus(), omx3::AS_CLOSED); // restarted, still ended
}

TEST_F(ActTest, FillPbForStudentAndForTeam) {
    TAct* material = AddAct(omx3::DATA);
    omx3::ActPb pb;
    QStringList files;
    material->FillPb(pb, &files, S(0));
    EXPECT_EQ(pb.actid(), 0);
    EXPECT_EQ(pb.acttype(), omx3::AT_IN_CLASS);
    EXPECT_EQ(pb.seq(), 1);
    EXPECT_EQ(pb.status(), omx3::AS_CLOSED);
    EXPECT_EQ(pb.starttime(), DateTimeToUnix(material->startTime));
    EXPECT_FALSE(pb.has_endtime()); // closed by kind, not by time
    // Only presence is checked: a student's message carries these three flags, the team's message
    // below leaves them out.
    EXPECT_TRUE(pb.has_islackscore() && pb.has_isorderoption() && pb.has_isorderpaper());
    EXPECT_EQ(pb.students_size(), 0);
    EXPECT_EQ(pb.content().contenttype(), omx3::DATA);
    EXPECT_EQ(pb.content().dataresource().data(), "stem");
    EXPECT_TRUE(files.isEmpty());
    EXPECT_EQ(pb.groupworks_size(), 0);

    // After the kind come group mode, correct flags, full score, prior limit and time limit.
    TAct* question = AddAct(omx3::OPTION_QUESTION, 0, QStringLiteral("01"), 5, 1, 60);
    question->students = std::make_unique<TStudentSet>(TStudentSet{S(0), S(1)});
    question->Finish();
    omx3::ActPb q;
    question->FillPb(q, nullptr, nullptr);
    EXPECT_EQ(q.endtime(), DateTimeToUnix(question->endTime));
    EXPECT_EQ(q.limitprior(), 1);
    EXPECT_EQ(q.limittime(), 60);
    ASSERT_EQ(q.students_size(), 2);
    QStringList sent = {QString::fromStdString(q.students(0)), QString::fromStdString(q.students(1))};
    // The order of the set is not part of the contract, so the numbers are sorted as text, which
    // puts "10" before "2".
    sent.sort();
    EXPECT_EQ(sent, (QStringList{QStringLiteral("10"), QStringLiteral("2")}));

    omx3::ActPb team;
    TTeam group(1);
    question->FillTeamPb(team, nullptr, &group);
    EXPECT_FALSE(team.has_islackscore() || team.has_isorderoption() || team.has_isorderpaper());
    EXPECT_EQ(team.groupworks_size(), 0);
    EXPECT_EQ(team.content().optioncontent().corrects(), "01");
}

TEST_F(ActTest, WorkDirAndPendingFiles) {
    for (int i = 0; i < 11; ++i)
        AddAct(omx3::DATA);
    TAct* act = AddAct(omx3::REPLY_QUESTION);
    EXPECT_EQ(act->seq, 12);
    EXPECT_EQ(act->GetWorkDir(), LessonDir() + QStringLiteral("/12"));
    // Asking for the path must not create the directory.
    EXPECT_FALSE(QFileInfo::exists(act->GetWorkDir()));
    EXPECT_FALSE(act->HasPendingFile()); // a text stem

    auto* reply = static_cast<TReplyQuestionContent*>(act->content.get());
    omx3::DataResourcePb pending;
    pending.set_id(9);
    pending.set_storagetype(omx3::LOCAL_FILE);
    pending.set_mimetype(omx3::MT_IMAGE);
    // The stem is text, so the act can only turn pending through its correct answer:
    // HasPendingFile has to look beyond the stem.
    reply->correct = TDataResource::CreateFromPb(reply, pending, QString());
    EXPECT_TRUE(act->HasPendingFile());

    TAct* choice = AddAct(omx3::OPTION_QUESTION);
    auto* option = static_cast<TOptionQuestionContent*>(choice->content.get());
    auto item = std::make_unique<TOptionItem>();
    item->seq = 1;
    item->dataResource = TDataResource::CreateFromPb(option, pending, QString());
    (*option->options)[1] = std::move(item);
    // Option items are searched as well; the state of the item's resource alone flips the result
    // below.
    EXPECT_TRUE(choice->HasPendingFile());
    (*option->options)[1]->dataResource->transferState = TTransferState::Complete;
    EXPECT_FALSE(choice->HasPendingFile());
    EXPECT_FALSE(ContentHasPendingFile(nullptr));
}

TEST_F(ActTest, AnswersOnlyForQuestions) {
    TAct* material = AddAct(omx3::DATA);
    EXPECT_EQ(material->GetAnswer(S(0)), nullptr);
    material->ScoreAnswers(); // nothing to score
    // The same message is used again for the question, so it must come back from the material
    // untouched.
    omx3::GetAnswerRes res;
    material->FillAnswerPb(res, nullptr, S(0));
    EXPECT_FALSE(res.has_answer());

    TAct* choice = AddAct(omx3::OPTION_QUESTION);
    auto* option = static_cast<TOptionQuestionContent*>(choice->content.get());
    TAnswer* answer = option->PutChoice(S(0), QStringLiteral("0101"));
    // The very object PutChoice returned, not a copy, which is why the score set next shows
    // through answer.
    EXPECT_EQ(choice->GetAnswer(S(0)), answer);
    // Scoring works on a running act; Finish is not needed first.
    choice->ScoreAnswers();
    EXPECT_EQ(answer->score, 5);
    choice->FillAnswerPb(res, nullptr, S(0));
    EXPECT_EQ(res.answer().answerdata().data(), "0101");
}
