/*
 * Checks that a content made of several questions acts as one: sending, counting, scoring and file
 * checks are asked of the collection and answered from its items. Most tests make an activity with
 * AddAct, swap in a collection through MakeCollection, store answers on the items, then read back
 * the filled messages. The raw pointers in use are borrowed from the activity's content and last
 * only as long as it does. Evaluation records, group chats and the chapter registries are tested
 * here too.
 */
#include "ModelFixture.h"

#include "Communal.pb.h"
#include "LessonBiz.pb.h"
#include "TAnswer.h"
#include "TChapter.h"
#include "TCollectionContent.h"
#include "TDataResource.h"
#include "TEval.h"
#include "TGroupChat.h"
#include "TOptionQuestionContent.h"
#include "TReplyQuestionContent.h"

#include <climits>

class CollectionTest : public ModelFixture {
protected:
    // An activity whose content is replaced by a collection of a choice (item 2) and an
    // open question (item 1), added out of order.
    template <typename Collection> Collection* MakeCollection(TAct* act) {
        auto collection = std::make_unique<Collection>(act, 900, QStringLiteral("paper"));
        // Taken before the move below leaves the unique_ptr empty; act owns the collection, and
        // the caller only borrows it.
        auto* raw = collection.get();
        raw->AddItem(2, std::make_unique<TOptionQuestionContent>(
                            act, 902, QStringLiteral("c"), 0, omx3::MT_TEXT, QStringLiteral("choose"),
                            QString(), 4, false, 3, QStringLiteral("0010")));
        raw->AddItem(1,
                     std::make_unique<TReplyQuestionContent>(act, 901, QStringLiteral("r"), 0, omx3::MT_TEXT,
                                                             QStringLiteral("write"), QString(), 1, 2));
        act->content = std::move(collection);
        return raw;
    }
    // The cast is unchecked, so this fits only a collection laid out by MakeCollection, where
    // number 2 is the choice and number 1 the open question.
    static TOptionQuestionContent* Item2(TCollectionContent* c) {
        return static_cast<TOptionQuestionContent*>((*c->subItems)[2]->content.get());
    }
    static TReplyQuestionContent* Item1(TCollectionContent* c) {
        return static_cast<TReplyQuestionContent*>((*c->subItems)[1]->content.get());
    }
};

TEST_F(CollectionTest, PaperSendsItemsInNumberOrderAndCounts) {
    TAct* act = AddAct(omx3::OPTION_QUESTION);
    auto* paper = MakeCollection<TPaperContent>(act);
    EXPECT_EQ(act->GetStatus(), omx3::AS_ACTIVE);
    // S(0) answers both items, S(1) the choice alone and S(2) nothing, hence the counts 2, 1 and
    // 0. No groups are made, so team 1 has 0.
    Item2(paper)->PutChoice(S(0), QStringLiteral("0010"));
    Item1(paper)->PutReply(S(0), omx3::MT_TEXT, QStringLiteral("x"), QString());
    Item2(paper)->PutChoice(S(1), QStringLiteral("1000"));
    EXPECT_EQ(paper->CountStudentAnswers(S(0)), 2);
    EXPECT_EQ(paper->CountStudentAnswers(S(1)), 1);
    EXPECT_EQ(paper->CountStudentAnswers(S(2)), 0);
    EXPECT_EQ(paper->CountTeamAnswers(1), 0);

    act->ScoreAnswers(); // each choice item with prior limit 0
    // His flags 0010 equal the item's correct flags, so he gets the item's full score of 3.
    EXPECT_EQ(Item2(paper)->GetAnswer(S(0))->score, 3);

    omx3::ActPb pb;
    // Filled for S(0), so the open question carries his one reply. Item 1 comes at index 0
    // although it was added last.
    act->FillPb(pb, nullptr, S(0));
    const auto& content = pb.content();
    EXPECT_EQ(content.contenttype(), omx3::PAPER);
    ASSERT_EQ(content.paperitems_size(), 2);
    EXPECT_EQ(content.paperitems(0).seqnum(), 1);
    EXPECT_EQ(content.paperitems(0).content().replycontent().answers_size(), 1);
    EXPECT_EQ(content.paperitems(1).seqnum(), 2);
    EXPECT_EQ(content.paperitems(1).content().optioncontent().corrects(), "0010");
    EXPECT_FALSE(content.paperitems(0).has_needread());
    EXPECT_EQ(pb.groupworks_size(), 0);

    omx3::ContentScorePb score;
    paper->FillScorePb(score);
    ASSERT_EQ(score.subs_size(), 2);
    EXPECT_EQ(score.subs(0).contentid(), 901);
    EXPECT_EQ(score.subs(1).contentid(), 902);
    EXPECT_FALSE(score.has_contentid());

    omx3::GetAnswerRes res;
    // A paper has no answer of its own to report, even for a student who answered both items.
    act->FillAnswerPb(res, nullptr, S(0));
    EXPECT_FALSE(res.has_answer());

    omx3::ContentPb with;
    // With no student named, the choice lists the answers of both S(0) and S(1). The paper's name
    // is left out here, while FillPbForStudent sends it.
    paper->FillPbWithAnswers(with, nullptr, nullptr);
    EXPECT_FALSE(with.has_contentname());
    EXPECT_EQ(with.paperitems(1).content().optioncontent().answers_size(), 2);

    // A file that has not arrived in any item makes the activity wait.
    omx3::DataResourcePb pending;
    pending.set_id(1);
    pending.set_storagetype(omx3::LOCAL_FILE);
    pending.set_mimetype(omx3::MT_IMAGE);
    // Checked before and after, so the change can come only from the correct answer's file put on
    // item 1.
    EXPECT_FALSE(act->HasPendingFile());
    Item1(paper)->correct = TDataResource::CreateFromPb(Item1(paper), pending, QString());
    EXPECT_TRUE(act->HasPendingFile());
}

TEST_F(CollectionTest, GroupWorkAnswersByGroupAndListsItemsPerGroup) {
    // Must come before MakeGroups, which reads groupId once to fill the members.
    S(0)->groupId = 1;
    S(1)->groupId = 1;
    MakeGroups({1, 2});
    TAct* act = AddAct(omx3::OPTION_QUESTION);
    auto* work = MakeCollection<TGroupworkContent>(act);
    // Keys go in out of order and come out as groups 1, 2, 3, while group 1 keeps its questions as
    // listed, 2 before 1.
    work->groupWorks[2] = {1};
    work->groupWorks[1] = {2, 1};
    // 4294967299 is too big for 32 bits; less 4294967296 it is sent as 3. Its empty list still
    // makes an entry, hence three group works.
    work->groupWorks[0x100000003LL] = {};
    // Only S(0) answers. S(1) is in the same group, so both find one answer object, and it counts
    // as 1 for the team and as 1 for S(1).
    Item2(work)->PutChoice(S(0), QStringLiteral("0010"));
    EXPECT_EQ(Item2(work)->GetAnswer(S(1)), Item2(work)->GetAnswer(S(0))); // through the group map
    EXPECT_EQ(work->CountTeamAnswers(1), 1);
    EXPECT_EQ(work->CountStudentAnswers(S(1)), 1);

    omx3::ActPb pb;
    act->FillPb(pb, nullptr, S(0));
    ASSERT_EQ(pb.groupworks_size(), 3);
    EXPECT_EQ(pb.groupworks(0).groupnum(), 1);
    EXPECT_EQ(pb.groupworks(0).questionnums_size(), 2);
    EXPECT_EQ(pb.groupworks(0).questionnums(0), 2);
    EXPECT_EQ(pb.groupworks(1).groupnum(), 2);
    EXPECT_EQ(pb.groupworks(2).groupnum(), 3); // the low 32 bits

    omx3::ActPb team;
    act->FillTeamPb(team, nullptr, (*lesson->teams)[1].get());
    EXPECT_EQ(team.groupworks_size(), 0);

    omx3::ContentScorePb score;
    work->FillScorePb(score);
    ASSERT_EQ(score.subs_size(), 2);
    EXPECT_EQ(score.subs(1).scores_size(), 1); // group 1 listed
    // The entry is named by group, not by student: S(0), who answered, has number 2.
    EXPECT_EQ(score.subs(1).scores(0).num(), "1");
}

TEST_F(CollectionTest, PaperAnswersThroughItsItems) {
    TAct* act = AddAct(omx3::OPTION_QUESTION);
    auto* paper = MakeCollection<TPaperContent>(act);
    TAnswer* file = Item1(paper)->PutReply(S(1), omx3::MT_IMAGE, QString(), QStringLiteral("7_Name 7_1.JPG"));
    Item2(paper)->PutChoice(S(2), QStringLiteral("0010"));

    // A file name another student's answer to any item holds, whatever its case; his own is his.
    EXPECT_TRUE(paper->HoldsFileOfAnother(S(0), QStringLiteral("7_name 7_1.jpg")));
    EXPECT_FALSE(paper->HoldsFileOfAnother(S(1), QStringLiteral("7_Name 7_1.JPG")));
    EXPECT_FALSE(paper->HoldsFileOfAnother(S(0), QStringLiteral("7_Name 7_2.JPG")));

    // A file still on its way in any item keeps the student's answer incomplete.
    EXPECT_TRUE(paper->IsAnswerComplete(S(1)));
    // Only the answer of S(1) changes: S(2) has no file under way, and S(3), with no answers at
    // all, has nothing to wait for and counts as complete.
    file->answerData->transferState = TTransferState::Pending;
    EXPECT_FALSE(paper->IsAnswerComplete(S(1)));
    EXPECT_TRUE(paper->IsAnswerComplete(S(2)));
    EXPECT_TRUE(paper->IsAnswerComplete(S(3)));

    // Positions count the items in number order; the paper is none of its own items.
    EXPECT_EQ(paper->ItemPosition(Item1(paper)), 0);
    EXPECT_EQ(paper->ItemPosition(Item2(paper)), 1);
    EXPECT_EQ(paper->ItemPosition(paper), -1);
}

TEST_F(CollectionTest, EmptyCollection) {
    TAct* act = AddAct(omx3::OPTION_QUESTION);
    auto* paper = new TPaperContent(act, 5, QString());
    act->content.reset(paper);
    omx3::ContentPb pb;
    paper->FillPbForStudent(pb, nullptr, S(0));
    EXPECT_EQ(pb.paperitems_size(), 0);
    EXPECT_TRUE(pb.has_contentname());
    omx3::ContentScorePb score;
    paper->FillScorePb(score);
    EXPECT_EQ(score.subs_size(), 0);
    EXPECT_EQ(paper->CountStudentAnswers(S(0)), 0);
}

TEST_F(CollectionTest, EvaluationRecord) {
    TEval eval;
    eval.planId = 7;
    eval.endTime = 1700000000;
    // Sent in rising order whatever the order here: 10 comes first.
    eval.finishedSubIds = {30, 10, 20};
    // The content belongs to an evaluation instead of an activity. It is filled before the move,
    // which leaves this pointer null.
    auto paper = std::make_unique<TPaperContent>(&eval, 8, QStringLiteral("plan"));
    paper->AddItem(1, std::make_unique<TOptionQuestionContent>(&eval, 9, QStringLiteral("c"), 0,
                                                               omx3::MT_TEXT, QStringLiteral("q"), QString(),
                                                               2, false, 1, QStringLiteral("01")));
    eval.content = std::move(paper);
    omx3::EvalPlanPb pb;
    eval.FillPb(pb, nullptr);
    // None of these names was set above, yet all four fields must be present in the message.
    EXPECT_TRUE(pb.has_planname() && pb.has_orgname() && pb.has_coursename() && pb.has_personname());
    EXPECT_EQ(pb.planname(), "");
    EXPECT_TRUE(pb.isfinishsend());
    ASSERT_EQ(pb.finishsubid_size(), 3);
    EXPECT_EQ(pb.finishsubid(0), 10);
    EXPECT_EQ(pb.content().paperitems_size(), 1);
    EXPECT_EQ(pb.content().paperitems(0).content().optioncontent().answers_size(), 0); // no student given

    TEval empty;
    omx3::EvalPlanPb none;
    empty.FillPb(none, nullptr);
    EXPECT_EQ(none.finishsubid_size(), 0);
}

TEST_F(CollectionTest, GroupChatKeepsSenderCopyAndWithdraws) {
    TAct* act = AddAct(omx3::REPLY_QUESTION, 1);
    S(0)->groupId = 2;
    // Cleared before the chat is built and changed after it: the chat copies the sender at
    // construction, so the later name and group 3 do not reach the message.
    S(0)->truename.clear();
    omx3::DataResourcePb text;
    text.set_id(1);
    text.set_storagetype(omx3::SHORT_TEXT);
    text.set_mimetype(omx3::MT_TEXT);
    text.set_data("hello");
    TGroupChat chat(INT_MAX, act, S(0), text, QString());
    S(0)->truename = QStringLiteral("Renamed");
    S(0)->groupId = 3;
    EXPECT_EQ(chat.groupId, 2);
    omx3::GroupChatPb pb;
    QStringList files;
    // The list collects paths of files; a text message adds none, so it is still empty for the
    // picture below.
    chat.FillPb(pb, &files);
    EXPECT_EQ(pb.num(), INT_MAX);
    EXPECT_EQ(pb.actnum(), act->seq);
    EXPECT_EQ(pb.status(), omx3::GCS_NORMAL);
    EXPECT_TRUE(pb.creator().has_truename());
    EXPECT_EQ(pb.creator().truename(), "");
    EXPECT_EQ(pb.creator().studentno(), "2");
    EXPECT_TRUE(files.isEmpty());

    omx3::DataResourcePb file;
    file.set_id(2);
    file.set_storagetype(omx3::LOCAL_FILE);
    file.set_mimetype(omx3::MT_IMAGE);
    file.set_data(".jpg");
    // The length sent is that of this file on disk, 3 bytes.
    WriteFile(act->GetWorkDir() + QStringLiteral("/chat_1.jpg"), "img");
    TGroupChat picture(2, act, S(1), file, QStringLiteral("chat_1.jpg"));
    picture.status = omx3::GCS_QUASH;
    omx3::GroupChatPb withdrawn;
    // A withdrawn message still carries its file data. Filling twice appends to the list instead
    // of replacing it, from 0 paths to 2.
    picture.FillPb(withdrawn, &files);
    picture.FillPb(withdrawn, &files);
    EXPECT_EQ(withdrawn.status(), omx3::GCS_QUASH);
    EXPECT_EQ(files.size(), 2); // one path per fill
    EXPECT_EQ(withdrawn.data().filelen(), 3);
}

TEST(ChapterTest, ClearAllEmptiesAndKeepsRegistriesUsable) {
    TChapter::ClearAll();
    // The first call removes what earlier tests may have left in the globals; the second must cope
    // with empty ones.
    TChapter::ClearAll();
    ChapterRegistry[1] = std::make_unique<TChapter>();
    ChapterIndexA[1] = 2;
    ChapterIndexB[3] = 4;
    TChapter::ClearAll();
    EXPECT_TRUE(ChapterRegistry.empty() && ChapterIndexA.empty() && ChapterIndexB.empty());
    ChapterRegistry[2] = std::make_unique<TChapter>();
    EXPECT_EQ(ChapterRegistry.size(), 1u);
    // Leaves the globals empty for the tests that follow.
    TChapter::ClearAll();
}

// The kind queries answer as the classes do, each kind for itself and for the kinds it
// derives from: a kind that forgot its own would pass for another in every switch over them.
TEST_F(CollectionTest, KindQueriesMatchTheClasses) {
    TAct* act = AddAct(omx3::OPTION_QUESTION);
    std::vector<std::unique_ptr<TContent>> kinds;
    kinds.push_back(std::make_unique<TDataContent>(act, 1, QStringLiteral("material"), 0, omx3::DATA,
                                                   omx3::MT_TEXT, QStringLiteral("t"), QString()));
    kinds.push_back(std::make_unique<TOptionQuestionContent>(act, 2, QStringLiteral("choice"), 0,
                                                             omx3::MT_TEXT, QStringLiteral("t"), QString(), 4,
                                                             false, 3, QStringLiteral("0010")));
    kinds.push_back(std::make_unique<TReplyQuestionContent>(act, 3, QStringLiteral("reply"), 0, omx3::MT_TEXT,
                                                            QStringLiteral("t"), QString(), omx3::MT_IMAGE,
                                                            2));
    kinds.push_back(std::make_unique<TPaperContent>(act, 4, QStringLiteral("paper")));
    kinds.push_back(std::make_unique<TGroupworkContent>(act, 5, QStringLiteral("groupwork")));
    for (const auto& owned : kinds) {
        TContent* content = owned.get();
        const TContent* shown = content;
        SCOPED_TRACE(content->name.toStdString());
        // dynamic_cast gives the expected result, the object itself or null. For the paper,
        // AsPaper and AsCollection return it and AsChoice is null.
        EXPECT_EQ(content->AsData(), dynamic_cast<TDataContent*>(content));
        EXPECT_EQ(shown->AsData(), dynamic_cast<const TDataContent*>(shown));
        EXPECT_EQ(content->AsChoice(), dynamic_cast<TOptionQuestionContent*>(content));
        EXPECT_EQ(shown->AsChoice(), dynamic_cast<const TOptionQuestionContent*>(shown));
        EXPECT_EQ(content->AsReply(), dynamic_cast<TReplyQuestionContent*>(content));
        EXPECT_EQ(shown->AsReply(), dynamic_cast<const TReplyQuestionContent*>(shown));
        EXPECT_EQ(content->AsCollection(), dynamic_cast<TCollectionContent*>(content));
        EXPECT_EQ(content->AsPaper(), dynamic_cast<TPaperContent*>(content));
        EXPECT_EQ(content->AsGroupwork(), dynamic_cast<TGroupworkContent*>(content));
        // Only the reply question was built with a reply type, MT_IMAGE; the other kinds report 0.
        EXPECT_EQ(content->ReplyType(), content->AsReply() ? omx3::MT_IMAGE : 0);
    }
}

// Answers are counted and found by group on a question only: a collection's answers lie in its
// items, so the collection itself counts none (a group's score adds up its questions).
TEST_F(CollectionTest, QuestionsAloneCountAndFindAnswers) {
    S(0)->groupId = 1;
    S(1)->groupId = 1;
    S(2)->groupId = 2;
    MakeGroups({1, 2});
    TAct* act = AddAct(omx3::OPTION_QUESTION);
    auto* work = MakeCollection<TGroupworkContent>(act);
    // S(1) shares group 1 with S(0), and S(2) is in group 2, so the two answers stand for two
    // groups, and GetTeamAnswer(1) is what S(1) finds too.
    Item2(work)->PutChoice(S(0), QStringLiteral("0010"));
    Item2(work)->PutChoice(S(2), QStringLiteral("1000"));

    const TContent* item = Item2(work);
    EXPECT_EQ(item->AnswerCount(true), 2);
    EXPECT_EQ(item->AnswerCount(false), 2);
    EXPECT_EQ(item->GetTeamAnswer(1), Item2(work)->GetAnswer(S(1)));
    EXPECT_EQ(item->GetTeamAnswer(3), nullptr);
    EXPECT_EQ(Item1(work)->AnswerCount(true), 0);

    // The same queries on the container give 0 and null although two groups have answered inside
    // it.
    const TContent* collection = work;
    EXPECT_EQ(collection->AnswerCount(true), 0);
    EXPECT_EQ(collection->AnswerCount(false), 0);
    EXPECT_EQ(collection->GetTeamAnswer(1), nullptr);
}
