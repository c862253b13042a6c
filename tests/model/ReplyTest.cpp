/*
 * Drives replies to an open question through PutReply and, for device messages, PutAnswerPb, then
 * checks the messages built from them. An answer is stored under its student and, in group mode,
 * also under the student's current group, so one TAnswer can be reached by several keys. A
 * repeated submission changes the existing answer in place and keeps its mark. The score list
 * follows the group mode: group rows in mode 1, marked students in mode 2. A question owned by an
 * evaluation keeps no group entries.
 */
#include "ModelFixture.h"

#include "Communal.pb.h"
#include "LessonBiz.pb.h"
#include "TAnswer.h"
#include "TDataResource.h"
#include "TEval.h"
#include "TReplyQuestionContent.h"

using ReplyTest = ModelFixture;

namespace {

// The cast is unchecked, so the act must have been added as REPLY_QUESTION. The act keeps
// ownership.
TReplyQuestionContent* Reply(TAct* act) {
    return static_cast<TReplyQuestionContent*>(act->content.get());
}

omx3::DataResourcePb FilePb(qint64 id, const char* ext) {
    omx3::DataResourcePb pb;
    pb.set_id(id);
    pb.set_storagetype(omx3::LOCAL_FILE);
    pb.set_mimetype(omx3::MT_IMAGE);
    pb.set_data(ext);
    pb.set_filelen(1234);
    pb.set_imgwidth(640);
    pb.set_imgheight(480);
    return pb;
}

} // namespace

TEST_F(ReplyTest, SecondSubmissionUpdatesTheSameAnswer) {
    TAct* act = AddAct(omx3::REPLY_QUESTION);
    auto* q = Reply(act);
    TAnswer* a = q->PutAnswerPb(S(0), FilePb(11, ".jpg"), 500);
    EXPECT_EQ(a->answerId, 500);
    EXPECT_EQ(a->answerData->transferState, TTransferState::Pending); // the file is still to come
    a->score = 4;
    a->markTime = 45000;
    TAnswer* b = q->PutReply(S(0), omx3::MT_TEXT, QStringLiteral("second"), QString());
    EXPECT_EQ(a, b);
    EXPECT_EQ(q->studentAnswers->size(), 1u);
    // A local reply has no message id, so the 500 falls back to 0, while the mark given to the
    // earlier version stays.
    EXPECT_EQ(b->answerId, 0);
    EXPECT_EQ(b->answerData->ReadText(), QStringLiteral("second"));
    EXPECT_EQ(b->score, 4);
    EXPECT_EQ(b->markTime, 45000);
    EXPECT_EQ(q->PutAnswerPb(S(0), FilePb(12, ".png"), 501), a);
    EXPECT_EQ(a->answerId, 501);
    EXPECT_EQ(a->answerData->transferState, TTransferState::Complete); // assigned from a message
    EXPECT_EQ(a->score, 4);
}

TEST_F(ReplyTest, GroupModeEntries) {
    S(0)->groupId = 2;
    S(1)->groupId = 3;
    S(2)->groupId = 3;
    MakeGroups({2, 3});
    TAct* act = AddAct(omx3::REPLY_QUESTION, 2);
    auto* q = Reply(act);
    TAnswer* mine = q->PutReply(S(0), omx3::MT_TEXT, QStringLiteral("a"), QString());
    // Changing group after answering leaves the old group's entry in place: both 2 and 4 lead to
    // the one updated answer.
    S(0)->groupId = 4;
    EXPECT_EQ(q->PutReply(S(0), omx3::MT_TEXT, QStringLiteral("b"), QString()), mine);
    EXPECT_EQ(q->GetTeamAnswer(2), mine);
    EXPECT_EQ(q->GetTeamAnswer(4), mine);

    // A file reply of group 3, then a text one: the group entry is the later.
    const QString actDir = act->GetWorkDir();
    WriteFile(actDir + QStringLiteral("/photo_2.jpg"), "JPEGDATA");
    TAnswer* first = q->PutReply(S(1), omx3::MT_IMAGE, QString(), QStringLiteral("photo_2.jpg"));
    EXPECT_EQ(first->answerData->fileLen, 8);
    EXPECT_EQ(q->GetTeamAnswer(3), first);
    QStringList files;
    omx3::ContentPb with;
    // Rows are per group member, not per answer: S(2) has sent nothing, yet shares the photo of
    // group 3, which makes 1 + 2 = 3 rows.
    q->FillPbWithAnswers(with, &files, nullptr);
    // "2" lists its member, "3" its two members, "4" is no group of the lesson
    ASSERT_EQ(with.replycontent().answers_size(), 3);
    EXPECT_EQ(with.replycontent().answers(0).studentno(), "2");
    EXPECT_EQ(with.replycontent().answers(0).answerdata().data(), "b");
    EXPECT_EQ(with.replycontent().answers(1).studentno(), "10");
    EXPECT_EQ(with.replycontent().answers(2).studentno(), "7");
    EXPECT_EQ(with.replycontent().answers(2).answerdata().data(), "photo.jpg");
    EXPECT_EQ(files, QStringList{actDir + QStringLiteral("/photo_2.jpg")}); // listed once per group

    TAnswer* later = q->PutReply(S(2), omx3::MT_TEXT, QStringLiteral("ours"), QString());
    // The later reply replaces the group's entry but not S(1)'s own, so three student answers
    // remain.
    EXPECT_EQ(q->GetTeamAnswer(3), later);
    EXPECT_EQ(q->studentAnswers->size(), 3u);

    omx3::ContentScorePb score; // groupMode 2 with answers: the student list
    // Of the three answers just this one is marked, and it is no longer its group's entry. One row
    // under the student number "10" shows that the list goes by student and skips unmarked
    // answers.
    first->markTime = 45000;
    first->score = 3;
    q->FillScorePb(score);
    ASSERT_EQ(score.scores_size(), 1);
    EXPECT_EQ(score.scores(0).num(), "10");
    EXPECT_FALSE(score.has_correct());
}

TEST_F(ReplyTest, ScoreListByGroupModeOne) {
    S(0)->groupId = 1;
    MakeGroups({1, 2});
    TAct* act = AddAct(omx3::REPLY_QUESTION, 1);
    auto* q = Reply(act);
    omx3::ContentScorePb empty;
    q->FillScorePb(empty);
    EXPECT_EQ(empty.contentid(), act->content->id);
    EXPECT_EQ(empty.scores_size(), 0);
    q->PutReply(S(0), omx3::MT_TEXT, QStringLiteral("x"), QString());
    omx3::ContentScorePb score;
    q->FillScorePb(score);
    ASSERT_EQ(score.scores_size(), 1); // unmarked group answers are listed too
    // "1" is the group's number; S(0) itself has number "2". Group 2 has no answer and gets no
    // row.
    EXPECT_EQ(score.scores(0).num(), "1");
}

TEST_F(ReplyTest, FillsForStudentTeamAndAnswer) {
    TAct* act = AddAct(omx3::REPLY_QUESTION);
    auto* q = Reply(act);
    omx3::ContentPb bare;
    q->FillPbForStudent(bare, nullptr, nullptr);
    EXPECT_EQ(bare.replycontent().replytype(), omx3::MT_IMAGE);
    EXPECT_EQ(bare.replycontent().score(), 5);
    EXPECT_FALSE(bare.replycontent().has_analysis());
    EXPECT_FALSE(bare.replycontent().has_correct());
    EXPECT_EQ(bare.replycontent().answers_size(), 0);

    omx3::GetAnswerRes res;
    q->FillAnswerPb(res, nullptr, S(0));
    EXPECT_FALSE(res.has_answer());

    TAnswer* a = q->PutReply(S(0), omx3::MT_TEXT, QStringLiteral("text"), QString());
    q->correct = TDataResource::CreateCopy(q, *a->answerData);
    q->analysis = QStringLiteral("why");
    omx3::ContentPb full;
    q->FillPbForStudent(full, nullptr, S(0));
    EXPECT_EQ(full.replycontent().analysis(), "why");
    EXPECT_EQ(full.replycontent().correct().data(), "text");
    ASSERT_EQ(full.replycontent().answers_size(), 1);
    EXPECT_FALSE(full.replycontent().answers(0).has_marktime());
    a->markTime = Now();
    // The first call on res found no answer and left the field unset, so what it holds now comes
    // from this call.
    q->FillAnswerPb(res, nullptr, S(0));
    EXPECT_TRUE(res.answer().has_marktime());
}

TEST_F(ReplyTest, EvaluationOwnedQuestionKeepsNoGroups) {
    TEval eval;
    eval.planId = 123;
    TReplyQuestionContent q(&eval, 1, QStringLiteral("q"), 0, omx3::MT_TEXT, QStringLiteral("stem"),
                            QString(), omx3::MT_TEXT, 2);
    // With an act in group mode this id would open an entry for group 2; an evaluation does not
    // even allocate the map.
    S(0)->groupId = 2;
    q.PutReply(S(0), omx3::MT_TEXT, QStringLiteral("a"), QString());
    EXPECT_EQ(q.teamAnswers, nullptr);
    EXPECT_NE(q.GetAnswer(S(0)), nullptr);
    omx3::ContentScorePb score;
    q.FillScorePb(score);
    EXPECT_FALSE(score.has_contentid());
}
