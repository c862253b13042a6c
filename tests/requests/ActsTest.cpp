// How a device catches up: GET_MAX, GET_ACT, GET_EXTEND_REPLY_ACTS and GET_ANSWER through an
// empty lesson, a running and an ended choice question, and a material whose file is still
// on its way.
#include "RequestFixture.h"

#include "TDataResource.h"
#include "TStudent.h"

namespace {

// Walks one lesson through successive stages, each a separate Run of device frames against the
// same host, with the model changed directly between them. Small builders make the frames, and
// answers are read back by their position in the report, so a frame added or removed shifts the
// indexes given to AnswerAt. State carries over from stage to stage: the answer s1 submits while
// the question runs is the one later stages expect back, and the activities added or erased on the
// host side decide what counts as the newest.
QJsonObject MaxReq() {
    return Req(omx3::GET_MAX, "GetMaxReq");
}
QJsonObject ActReq(qint64 id) {
    return Req(omx3::GET_ACT, "GetActReq", {{QStringLiteral("id"), id}});
}
QJsonObject DelayingReq() {
    return Req(omx3::GET_EXTEND_REPLY_ACTS, "GetExtendReplyActsReq");
}
// An empty account leaves the field out of the request altogether instead of sending an empty
// string.
QJsonObject AnswerReq(qint64 num, const QString& account = {}) {
    QJsonObject fields{{QStringLiteral("num"), num}};
    if (!account.isEmpty()) fields[QStringLiteral("account")] = account;
    return Req(omx3::GET_ANSWER, "GetAnswerReq", fields);
}
qint32 LastActSeq(const QString& account) {
    TModelLock lock;
    return Students->at(account)->lastActSeq;
}

} // namespace

TEST_F(RequestTest, CatchingUpThroughALesson) {
    Start();
    // Nothing before the sign-in, whatever is asked.
    const QJsonObject stranger = Run({MaxReq(), ActReq(1), DelayingReq(), AnswerReq(1)});
    // No sign-in comes first here, so answer i belongs to request i; the later runs are shifted by
    // one.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(AnswerAt(stranger, i).error, omx3::NEED_LOGIN) << i;

    const QJsonObject empty = Run({SignInReq("s1"), MaxReq(), ActReq(1), DelayingReq(), AnswerReq(1)});
    // The whole object is compared, so a stray correct or answer field in a lesson without
    // activities would fail too.
    EXPECT_EQ(AnswerAt(empty, 1).fields, (QJsonObject{{QStringLiteral("max"), 0},
                                                      {QStringLiteral("evaluate"), 0},
                                                      {QStringLiteral("isActive"), 0}}));
    EXPECT_EQ(AnswerAt(empty, 2).error, omx3::ACT_NOT_EXIST);
    EXPECT_TRUE(AnswerAt(empty, 3).fields.isEmpty());
    EXPECT_EQ(AnswerAt(empty, 4).error, omx3::ACT_NOT_EXIST);

    // A running choice question, answered by s1.
    RunningChoice(*dmMain);
    {
        TModelLock lock;
        // A count other than 0 shows that evaluate is read from the student, since the empty
        // lesson already answered 0.
        Students->at(QStringLiteral("s1"))->evaluateCount = 2;
    }
    const QJsonObject running = Run({SignInReq("s1"), SubmitReq(SubAnswer(1, TextRes("01"))), MaxReq()});
    EXPECT_EQ(AnswerAt(running, 1).error, 0);
    const QJsonObject max = AnswerAt(running, 2).fields;
    EXPECT_EQ(max[QStringLiteral("max")].toInt(), 1);
    EXPECT_EQ(max[QStringLiteral("isActive")].toInt(), 1);
    EXPECT_EQ(max[QStringLiteral("evaluate")].toInt(), 2);
    // s1 has already answered, yet neither the right options nor his own answer may appear while
    // the question still runs.
    EXPECT_FALSE(max.contains(QStringLiteral("correct")));
    EXPECT_FALSE(max.contains(QStringLiteral("answer")));

    dmMain->EndAct(ActNo(1));
    // A material whose file has not fully arrived yet.
    TAct* material = AddAct({});
    {
        TModelLock lock;
        // The cast is unchecked: it relies on AddAct, given an empty maker, having created a
        // TDataContent.
        TDataResource& resource = *static_cast<TDataContent*>(material->content.get())->dataResource;
        resource.storageType = omx3::LOCAL_FILE;
        resource.fileName = QStringLiteral("late.bin");
        resource.transferState = TTransferState::Pending;
        ActNo(1)->extendReply = true;
    }
    struct TNumCase {
        qint64 num;
        qint32 actError;    // GET_ACT
        qint32 answerError; // GET_ANSWER
    };
    // 0 and 3 lie just outside the two existing activities. 2^31 does not fit a signed 32-bit
    // number, so a lookup that narrowed it would go wrong.
    const TNumCase nums[] = {
        {0, omx3::ACT_NOT_EXIST, omx3::ACT_NOT_EXIST},
        {1, 0, 0},
        {2, omx3::ACT_NOT_EXIST, 0}, // the last: its file is still in transfer
        {3, omx3::ACT_NOT_EXIST, omx3::ACT_NOT_EXIST},
        {qint64(1) << 31, omx3::ACT_NOT_EXIST, omx3::ACT_NOT_EXIST},
        {-1, omx3::ACT_NOT_EXIST, omx3::ACT_NOT_EXIST},
    };
    QJsonArray frames{SignInReq("s1"), MaxReq(), DelayingReq()};
    for (const TNumCase& c : nums) {
        // GetActReq.id is 32 bits: 2^31 goes as GET_ANSWER's 64-bit num only.
        frames.append(ActReq(c.num == qint64(1) << 31 ? -(qint64(1) << 31) : c.num));
        frames.append(AnswerReq(c.num, QStringLiteral("s2")));
    }
    const QJsonObject ended = Run(frames);
    const QJsonObject endedMax = AnswerAt(ended, 1).fields;
    EXPECT_EQ(endedMax[QStringLiteral("max")].toInt(), 2);
    EXPECT_EQ(endedMax[QStringLiteral("isActive")].toInt(), 0) << "a material ends as it starts";
    EXPECT_EQ(AnswerAt(ended, 2).fields[QStringLiteral("actNums")].toArray(), QJsonArray{1});
    for (int i = 0; i < int(std::size(nums)); ++i) {
        SCOPED_TRACE(nums[i].num);
        // Three answers come before the pairs: for i = 1 the activity is at 5 and the answer at 6.
        const TAnswerView act = AnswerAt(ended, 3 + 2 * i);
        const TAnswerView answer = AnswerAt(ended, 4 + 2 * i);
        EXPECT_EQ(act.error, nums[i].actError);
        EXPECT_EQ(answer.error, nums[i].answerError);
        if (nums[i].num == 1) {
            EXPECT_EQ(act.fields[QStringLiteral("act")].toObject()[QStringLiteral("seq")].toInt(), 1);
            // The account named in the request makes no difference: his own answer.
            const QJsonObject mine = answer.fields[QStringLiteral("answer")].toObject();
            EXPECT_EQ(mine[QStringLiteral("studentNo")].toString(), QStringLiteral("s1"));
            // The submitted "01" sets the second flag, as does the correct "0100" read further
            // down, hence the 5 points.
            EXPECT_EQ(mine[QStringLiteral("score")].toInt(), 5);
        }
        if (nums[i].num == 2) {
            EXPECT_TRUE(answer.fields.isEmpty()) << "not an answerable content";
        }
    }
    // Only the successful GET_ACT of activity 1 counts: neither the refused ones nor GET_MAX
    // reporting 2 moves the number on.
    EXPECT_EQ(LastActSeq(QStringLiteral("s1")), 1);

    // The newest activity, once ended, carries its correct flags and the caller's answer.
    {
        TModelLock lock;
        // Activity 2 must be present, because erasing the end iterator is undefined.
        CurrentLesson->acts.erase(std::find_if(CurrentLesson->acts.begin(), CurrentLesson->acts.end(),
                                               [](const auto& act) { return act->seq == 2; }));
        // This is an index into acts, which erase does not adjust; the one activity left is at 0.
        CurrentLesson->lastActIdx = 0;
    }
    const QJsonObject closed = Run({SignInReq("s1"), MaxReq()});
    const QJsonObject closedMax = AnswerAt(closed, 1).fields;
    EXPECT_EQ(closedMax[QStringLiteral("correct")].toString(), QStringLiteral("0100"));
    EXPECT_EQ(closedMax[QStringLiteral("answer")].toObject()[QStringLiteral("score")].toInt(), 5);
    EXPECT_EQ(AnswerAt(closed, 1).files.size(), 0) << "GET_MAX sends no file";
}
