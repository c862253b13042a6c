/*
 * Checks option questions from a recorded choice to the score and the messages sent out. Choices
 * and correct answers are strings of flags by position, so "0101" means options B and D. PutChoice
 * records a choice, ScoreAnswers gives the points while the act runs, and once the act is closed
 * PutChoice scores by itself. In group mode each student still has an answer of their own, while
 * scoring and lookups go through the group's entry, which points to one of those answers.
 */
#include "ModelFixture.h"

#include "Communal.pb.h"
#include "LessonBiz.pb.h"
#include "TAnswer.h"
#include "TDataResource.h"
#include "TOptionQuestionContent.h"

using ChoiceTest = ModelFixture;

namespace {

// The cast is unchecked: pass only acts added as OPTION_QUESTION. The act keeps ownership of the
// content.
TOptionQuestionContent* Choice(TAct* act) {
    return static_cast<TOptionQuestionContent*>(act->content.get());
}

QString Pad12(const QString& s) {
    // "0101" becomes "010100000000"; a string longer than 12 comes back whole, not cut.
    return s.leftJustified(12, u'0');
}

} // namespace

// The first 12 flags are compared as sets of chosen options, and a missing flag means not chosen.
// There is no part score: "0100" against "0101" gets 0, and so does "0111". In "0x0101" the ones
// stand at positions 4 and 6, so it reads as D and F rather than B and D.
TEST_F(ChoiceTest, ScoringAllOrNothingByOptionLetters) {
    struct Case {
        const char* corrects;
        const char* choice;
        qint32 score;
        qint32 expected;
    };
    const Case cases[] = {
        {"0101", "0101", 5, 5},
        {"0101", "010100000000", 5, 5}, // padded to 12 by the handler
        {"0101", "0100", 5, 0},
        {"0101", "0111", 5, 0},
        {"1", "1", 3, 3},               // single choice
        {"0000", "000000000000", 4, 4}, // no correct answer set: an empty choice matches
        {"", "0010", 4, 0},
        {"0000000000001", "0000", 2, 2}, // the 13th flag does not count
        {"0000000000001", "1", 2, 0},
        {"000000000001", "000000000001", 2, 2}, // option L
        {"0101", "0x0101", 5, 0},               // other characters are options not chosen
        {"0101", "0101", 0, 0},                 // full score 0
    };
    for (const auto& c : cases) {
        TAct* act = AddAct(omx3::OPTION_QUESTION, 0, QString::fromLatin1(c.corrects), c.score);
        TAnswer* answer = Choice(act)->PutChoice(S(0), QString::fromLatin1(c.choice));
        EXPECT_EQ(answer->score, 0) << "unscored while running";
        act->ScoreAnswers();
        EXPECT_EQ(answer->score, c.expected) << c.corrects << " vs " << c.choice;
        // Scoring a running act leaves the mark time at 0; an answer recorded after the close gets
        // one.
        EXPECT_EQ(answer->markTime, 0);
    }
}

// Any '1' counts here, even the 13th flag, which scoring ignores: "0000000000001" has a correct
// answer by this test yet scores like "0000".
TEST_F(ChoiceTest, HasCorrectAndHasChoice) {
    const struct {
        const char* flags;
        bool set;
    } cases[] = {{"0101", true}, {"0000", false}, {"", false}, {"0000000000001", true}, {"x1", true}};
    for (const auto& c : cases) {
        TAct* act = AddAct(omx3::OPTION_QUESTION, 0, QString::fromLatin1(c.flags));
        EXPECT_EQ(Choice(act)->HasCorrect(), c.set) << c.flags;
        TAnswer* a = Choice(act)->PutChoice(S(0), QString::fromLatin1(c.flags));
        EXPECT_EQ(a->HasChoice(), c.set) << c.flags;
    }
}

TEST_F(ChoiceTest, PriorLimitGivesTheEarliestCorrectAnswers) {
    TAct* act = AddAct(omx3::OPTION_QUESTION, 0, QStringLiteral("0101"), 5, 2);
    auto* q = Choice(act);
    TAnswer* wrong = q->PutChoice(S(3), QStringLiteral("1000"));
    TAnswer* third = q->PutChoice(S(0), QStringLiteral("0101"));
    TAnswer* first = q->PutChoice(S(1), QStringLiteral("0101"));
    TAnswer* second = q->PutChoice(S(2), Pad12(QStringLiteral("0101")));
    // The times contradict the order of recording, so the two places can only go by answerTime.
    // The wrong answer is the earliest of all and must not use up a place.
    first->answerTime = 45000.1;
    second->answerTime = 45000.2;
    third->answerTime = 45000.3;
    wrong->answerTime = 45000.0;
    // The second round scores an ended act again: points must come out the same, not add up or
    // move to the third student.
    for (int round = 0; round < 2; ++round) {
        act->ScoreAnswers();
        EXPECT_EQ(first->score, 5);
        EXPECT_EQ(second->score, 5);
        EXPECT_EQ(third->score, 0);
        EXPECT_EQ(wrong->score, 0);
        act->Finish();
    }
}

TEST_F(ChoiceTest, RecordingAfterCloseScoresAtOnce) {
    TAct* act = AddAct(omx3::OPTION_QUESTION, 0, QStringLiteral("0101"), 5, 1);
    act->Finish();
    auto* q = Choice(act);
    // The limit is 1, yet this wrong answer leaves the place free for the next student. The late
    // one is correct but finds it taken: 0 points, though still marked.
    TAnswer* wrong = q->PutChoice(S(0), QStringLiteral("0001"));
    EXPECT_EQ(wrong->score, 0);
    EXPECT_GT(wrong->markTime, 0);
    TAnswer* first = q->PutChoice(S(1), QStringLiteral("0101"));
    TAnswer* late = q->PutChoice(S(2), QStringLiteral("0101"));
    EXPECT_EQ(first->score, 5);
    EXPECT_EQ(late->score, 0);
    EXPECT_GT(late->markTime, 0);
}

TEST_F(ChoiceTest, AnotherChoiceUpdatesTheSameAnswer) {
    TAct* act = AddAct(omx3::OPTION_QUESTION, 0, QStringLiteral("0101"), 5);
    auto* q = Choice(act);
    TAnswer* answer = q->PutChoice(S(0), QStringLiteral("0101"));
    act->ScoreAnswers();
    // Stands for a finished marking, with one mark given by another student; a new choice must
    // wipe both together with the 5 points.
    answer->markTime = 45000;
    answer->givenMarks[S(1)] = -1;
    TAnswer* again = q->PutChoice(S(0), QStringLiteral("1000"));
    EXPECT_EQ(again, answer); // groups, tiles and saves may hold the pointer
    EXPECT_EQ(q->studentAnswers->size(), 1u);
    EXPECT_EQ(answer->answerData->data, QStringLiteral("1000"));
    EXPECT_EQ(answer->score, 0);
    EXPECT_EQ(answer->markTime, 0);
    EXPECT_TRUE(answer->givenMarks.empty());

    omx3::DataResourcePb pb;
    pb.set_id(77);
    pb.set_storagetype(omx3::SHORT_TEXT);
    pb.set_mimetype(omx3::MT_TEXT);
    pb.set_data("0101");
    // The second way in follows the same rule: the existing answer is updated in place. Its id
    // becomes the 900 passed in, not the resource's 77.
    EXPECT_EQ(q->PutAnswerPb(S(0), pb, 900), answer);
    EXPECT_EQ(answer->answerId, 900);
    EXPECT_EQ(answer->answerData->data, QStringLiteral("0101"));
}

TEST_F(ChoiceTest, GroupModeKeepsTheGroupsLatestAnswer) {
    S(0)->groupId = 3;
    S(1)->groupId = 3;
    S(2)->groupId = 2;
    MakeGroups({2, 3});
    TAct* act = AddAct(omx3::OPTION_QUESTION, 1, QStringLiteral("0101"), 5);
    auto* q = Choice(act);
    TAnswer* a0 = q->PutChoice(S(0), QStringLiteral("0101"));
    // S(1) answers last, so group 3's entry moves to a1 while a0 stays in studentAnswers.
    TAnswer* a1 = q->PutChoice(S(1), QStringLiteral("1000"));
    EXPECT_EQ(q->studentAnswers->size(), 2u);
    EXPECT_EQ(q->GetTeamAnswer(3), a1);
    EXPECT_EQ(q->GetAnswer(S(0)), a1);      // the group's answer, not the student's own
    EXPECT_EQ(q->GetAnswer(S(3)), nullptr); // group 0 has no entry
    act->ScoreAnswers();
    EXPECT_EQ(a1->score, 0);
    EXPECT_EQ(a0->score, 0); // only group answers are scored in group mode

    omx3::ContentPb team;
    q->FillPbForTeam(team, nullptr, (*lesson->teams)[3].get());
    EXPECT_EQ(team.optioncontent().answers_size(), 2); // both members' own answers

    omx3::ContentPb with;
    // S(0) chose "0101" but is listed with the group's "1000".
    q->FillPbWithAnswers(with, nullptr, nullptr);
    EXPECT_FALSE(with.has_contentname());
    EXPECT_FALSE(with.has_dataresource());
    ASSERT_EQ(with.optioncontent().answers_size(), 2); // the group's answer once per member
    for (const auto& a : with.optioncontent().answers())
        EXPECT_EQ(a.answerdata().data(), "1000");
    EXPECT_EQ(with.optioncontent().answers(0).studentno(), "2");
    EXPECT_EQ(with.optioncontent().answers(1).studentno(), "10");

    omx3::ContentPb filtered;
    // S(2) is in group 2, which has not answered yet, so the filter leaves nothing.
    q->FillPbWithAnswers(filtered, nullptr, S(2));
    EXPECT_EQ(filtered.optioncontent().answers_size(), 0);

    omx3::ContentScorePb score;
    q->PutChoice(S(2), QStringLiteral("0101"));
    act->ScoreAnswers();
    q->FillScorePb(score);
    // One row per group, and num is the group's number: this "2" is group 2, not the student
    // numbered "2".
    ASSERT_EQ(score.scores_size(), 2);
    EXPECT_EQ(score.scores(0).num(), "2");
    EXPECT_EQ(score.scores(0).gotscore(), 5);
    EXPECT_EQ(score.scores(1).num(), "3");
    EXPECT_EQ(score.scores(1).gotscore(), 0); // listed with 0
    EXPECT_EQ(score.correct().data(), "0101");
    EXPECT_EQ(score.correct().storagetype(), omx3::SHORT_TEXT);
}

// An answer is updated in place, never replaced, so the old group's entry stays valid after the
// move. Groups 2 and 4 then share one answer, and both read the new "0011".
TEST_F(ChoiceTest, MovingToAnotherGroupLeavesNoDanglingEntry) {
    S(0)->groupId = 2;
    TAct* act = AddAct(omx3::OPTION_QUESTION, 1);
    auto* q = Choice(act);
    TAnswer* first = q->PutChoice(S(0), QStringLiteral("0101"));
    S(0)->groupId = 4;
    TAnswer* second = q->PutChoice(S(0), QStringLiteral("0011"));
    EXPECT_EQ(first, second);
    EXPECT_EQ(q->GetTeamAnswer(2), first);
    EXPECT_EQ(q->GetTeamAnswer(4), first);
    EXPECT_EQ(q->GetTeamAnswer(2)->answerData->data, QStringLiteral("0011"));
}

TEST_F(ChoiceTest, FillsForStudentAnswerAndScores) {
    TAct* act = AddAct(omx3::OPTION_QUESTION, 0, QStringLiteral("0101"), 5);
    auto* q = Choice(act);
    q->analysis = QStringLiteral("because");
    omx3::ContentPb fresh;
    q->FillPbForStudent(fresh, nullptr, S(0));
    // No option items exist, yet the option count of 4 is still sent.
    EXPECT_EQ(fresh.optioncontent().options_size(), 0);
    EXPECT_EQ(fresh.optioncontent().answers_size(), 0);
    EXPECT_EQ(fresh.optioncontent().analysis(), "because");
    EXPECT_EQ(fresh.optioncontent().optionnum(), 4);
    EXPECT_TRUE(fresh.optioncontent().ismult());

    q->PutChoice(S(0), QStringLiteral("0101"));
    q->PutChoice(S(1), QStringLiteral("0100"));
    act->ScoreAnswers();
    omx3::ContentPb mine;
    q->FillPbForStudent(mine, nullptr, S(0));
    // S(1) has answered too; a student's message holds only that student's answer.
    ASSERT_EQ(mine.optioncontent().answers_size(), 1);
    EXPECT_EQ(mine.optioncontent().answers(0).studentno(), "2");
    omx3::ContentPb none;
    // A null student means nobody here, while FillPbWithAnswers below takes null as everybody.
    q->FillPbForStudent(none, nullptr, nullptr);
    EXPECT_EQ(none.optioncontent().answers_size(), 0);

    omx3::ContentScorePb score;
    q->FillScorePb(score);
    ASSERT_EQ(score.scores_size(), 1); // individual answers with score 0 are left out
    // Without groups num is the student's number.
    EXPECT_EQ(score.scores(0).num(), "2");

    omx3::ContentPb all;
    q->FillPbWithAnswers(all, nullptr, nullptr);
    ASSERT_EQ(all.optioncontent().answers_size(), 2);
    EXPECT_EQ(all.optioncontent().answers(0).studentno(), "10"); // "10" sorts before "2"
    omx3::ContentPb filtered;
    q->FillPbWithAnswers(filtered, nullptr, S(0));
    ASSERT_EQ(filtered.optioncontent().answers_size(), 1);
    EXPECT_EQ(filtered.optioncontent().answers(0).studentno(), "2");
}
