// A student speaks up and judges: quick answers, questions, peer marks, flowers, the screen
// services he may use and the evaluation plans, from Python devices against a lesson the
// controller opened. And a malformed body for each of these requests.
#include "GroupFixture.h"

#include "HostMessages.h"
#include "TAnswer.h"
#include "TDataResource.h"
#include "TEval.h"
#include "TOptionQuestionContent.h"
#include "TReplyQuestionContent.h"

#include <QDirIterator>

namespace {

// Drives the host with scripted devices and checks both sides: the answers and pushes each script
// reports, and the model, the window messages posted and the files written. The tests put dialog
// state such as QuickAnswerState and MarkFormState in place by hand under TModelLock, release the
// lock, run the devices, then take it again to look. Run plays one script, while the "swarm" peer
// plays a list of them for requests that must compete. Answers are found by position, with the
// login at 0, so frames and indexes change together.
QJsonObject Quick() {
    return Req(omx3::QUICK, "QuickReq");
}
QJsonObject Ask(const QJsonObject& askData = {}, const QByteArray& attach = {}) {
    // The attachment is tested with isNull, not isEmpty, so an empty but non-null array would
    // still add an attachHex field. A default argument adds none.
    QJsonObject frame =
        Req(omx3::ASK, "AskReq",
            askData.isEmpty() ? QJsonObject{} : QJsonObject{{QStringLiteral("askData"), askData}});
    if (!attach.isNull()) frame[QStringLiteral("attachHex")] = QString::fromLatin1(attach.toHex());
    return frame;
}
// For a question, data carries the suffix of the file to be written. With fileLen left at 0 the
// whole attachment is expected to be kept; a length beyond the attachment gets the request
// refused.
QJsonObject AskData(const char* mime, const QString& data, qint64 fileLen = 0) {
    return {{QStringLiteral("id"), 0},
            {QStringLiteral("storageType"), "LOCAL_FILE"},
            {QStringLiteral("mimeType"), mime},
            {QStringLiteral("data"), data},
            {QStringLiteral("fileLen"), fileLen}};
}
// A list of pairs, not a map, keeps the order and the duplicates: MarksByKind sends the same id
// twice and also depends on where a bad id stands.
QJsonObject Mark(const std::vector<std::pair<QString, int>>& scores) {
    QJsonArray list;
    for (const auto& [id, score] : scores)
        list.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("score"), score}});
    return Req(omx3::MARK, "MarkReq", {{QStringLiteral("scores"), list}});
}
QJsonObject Evaluate() {
    return Req(omx3::EVALUATE, "EvaluateReq");
}
QJsonObject Device(const QJsonArray& frames) {
    return {{QStringLiteral("frames"), frames}, {QStringLiteral("closeWait"), 0.1}};
}
QJsonArray DevicesOf(const QJsonObject& report) {
    return report[QStringLiteral("devices")].toArray();
}
QJsonObject Barrier() {
    return {{QStringLiteral("barrier"), true}};
}

// A question activity of the lesson (group mode given); its question.
TQuestionContent* QuestionAct(qint32 groupMode, qint32 score = 5) {
    // The lock covers building the activity as well as adding it, since both use CurrentLesson.
    TModelLock lock;
    auto act = std::make_unique<TAct>(CurrentLesson, 1, 0,
                                      TActSpec{.contentType = 24001,
                                               .groupMode = groupMode,
                                               .name = QStringLiteral("q"),
                                               .mimeType = 1,
                                               .text = QStringLiteral("t"),
                                               .contentId = 1,
                                               .resourceId = 1});
    act->content =
        std::make_unique<TOptionQuestionContent>(act.get(), 2, QStringLiteral("q"), 3, 1, QStringLiteral("t"),
                                                 QString(), 4, false, score, QStringLiteral("1000"));
    // Taken before the move below, which leaves act null. The lesson then owns the content, so the
    // returned pointer is good only as long as the lesson keeps the activity.
    auto* question = static_cast<TQuestionContent*>(act->content.get());
    CurrentLesson->AddAct(std::move(act), groupMode, nullptr, 0, 0);
    return question;
}

} // namespace

TEST_F(GroupTest, QuickAnswerWinnersAreExactlyTheWanted) {
    Start(10);
    {
        // The lock is confined to this block: held while the devices run, it would keep the host
        // from serving their requests.
        TModelLock lock;
        QuickAnswerState.open = true;
        QuickAnswerState.running = true;
        QuickAnswerState.wanted = 2;
        for (int i = 1; i <= 10; ++i)
            QuickAnswerState.tiles.push_back(Stu(i));
        // The list must exist, though empty, for a press to count. QuickAnswerStates shows a
        // running round without it answering QUICK_OVER.
        QuickAnswerState.winners = std::make_unique<std::vector<TStudent*>>();
    }
    QJsonArray devices;
    for (int i = 1; i <= 10; ++i)
        devices.append(
            Device({Login(i), Barrier(), Await(Quick(), {Wait(0, omx3::PUSH_QUICK_CLOSE, 1)}), HeartBeat()}));
    const QJsonObject report = RunPeerScript("swarm", port, {{QStringLiteral("devices"), devices}});
    int won = 0;
    int over = 0;
    for (const QJsonValue& device : DevicesOf(report)) {
        const QJsonObject r = device.toObject();
        // The barrier gets no answer of its own, so the press is at 1, right after the login.
        const qint32 error = AnswerAt(r, 1).error;
        won += error == 0;
        over += error == omx3::QUICK_OVER;
        const auto pushes = PushesOn(r, 0);
        // Winners and losers alike hear of the close, and hear of it once, even though eight
        // presses arrive for places already taken.
        EXPECT_EQ(std::count(pushes.begin(), pushes.end(), omx3::PUSH_QUICK_CLOSE), 1);
    }
    EXPECT_EQ(won, 2);
    // 2 and 8 make up all ten devices, so no press ended in some other error.
    EXPECT_EQ(over, 8);
    TModelLock lock;
    EXPECT_EQ(QuickAnswerState.winners->size(), 2u);
    EXPECT_FALSE(QuickAnswerState.running);
}

TEST_F(GroupTest, QuickAnswerStates) {
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::vector<qint32> errors; // of s1's presses
    };
    // Builds a dialog state from scratch. The flag told decides whether the winners list exists,
    // and tiled whether s1, who presses in every case, is among the tiles.
    const auto open = [](bool running, bool told, qint32 wanted, bool tiled) {
        TModelLock lock;
        QuickAnswerState.Reset();
        QuickAnswerState.open = true;
        QuickAnswerState.running = running;
        QuickAnswerState.wanted = wanted;
        if (tiled) QuickAnswerState.tiles = {Stu(2), Stu(1)};
        if (told) QuickAnswerState.winners = std::make_unique<std::vector<TStudent*>>();
    };
    const Case cases[] = {
        {"dialog closed", [] {}, {omx3::QUICK_UNKNOW}},
        {"open, idle", [&] { open(false, true, 2, true); }, {omx3::QUICK_OVER}},
        {"countdown", [&] { open(true, false, 2, true); }, {omx3::QUICK_OVER}},
        {"no tile", [&] { open(true, true, 2, false); }, {omx3::QUICK_OVER}},
        {"winner presses again", [&] { open(true, true, 2, true); }, {0, 0}},
    };
    // The setups stored above run only inside the loop, after this call; until then Stu would have
    // no students to find.
    Start(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // This block ends before c.setup(), whose lambda takes the lock itself.
            TModelLock lock;
            QuickAnswerState.Reset();
        }
        c.setup();
        QJsonArray frames{Login(1)};
        // One press is sent for each expected error, so the table alone sets how many times s1
        // presses.
        for (size_t i = 0; i < c.errors.size(); ++i)
            frames.append(Quick());
        const QJsonObject report = Run(frames);
        for (size_t i = 0; i < c.errors.size(); ++i)
            EXPECT_EQ(AnswerAt(report, int(i) + 1).error, c.errors[i]) << i;
    }
    TModelLock lock;
    // This reads what the last case left behind, so "winner presses again" must stay last. Two
    // presses with two places wanted leave one winner: the repeat is answered with 0 but takes no
    // second place.
    EXPECT_EQ(QuickAnswerState.winners->size(), 1u);
}

TEST_F(GroupTest, AskRecordsHandsTextsAndFiles) {
    Start(2);
    QString lessonDir;
    {
        TModelLock lock;
        lessonDir = CurrentLesson->GetWorkDir();
    }
    const QByteArray picture(5000, 'p');
    const QJsonObject text{{QStringLiteral("id"), 0},
                           {QStringLiteral("storageType"), "SHORT_TEXT"},
                           {QStringLiteral("mimeType"), "MT_TEXT"},
                           {QStringLiteral("data"), QStringLiteral("为什么?")}};
    const QJsonObject report = Run({
        Login(1),
        Ask(),                                                        // a hand raise
        Ask(text, QByteArray(3, 'x')),                                // a text, attachment ignored
        Ask(AskData("MT_IMAGE", QStringLiteral(".png"), 0), picture), // the whole attachment
        Ask(AskData("MT_IMAGE", QString()), QByteArray(3, 'x')),      // no suffix: a hand raise
    });
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(AnswerAt(report, i).error, 0) << i;
    {
        TModelLock lock;
        const auto& asks = CurrentLesson->asks;
        ASSERT_EQ(asks.size(), 4u);
        EXPECT_EQ(asks[0]->text, QString());
        EXPECT_EQ(asks[1]->text, QStringLiteral("为什么?"));
        EXPECT_EQ(asks[2]->fileExt, QStringLiteral(".png"));
        EXPECT_EQ(asks[3]->fileExt, QString());
        // Hand raises and texts use up numbers just as files do, which is why the picture, sent
        // third, is found as q_3.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(asks[i]->num, i + 1);
    }
    EXPECT_EQ(posts.Count(WM_NEW_ASK), 4);
    // The suffix was sent as ".png" with its dot, while the next test sends "jpg" without one;
    // both must give a name with a single dot.
    QFile file(lessonDir + QStringLiteral("/q_3.png"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), picture);
    // One file in all: the attachments sent with the text and with the empty suffix were dropped,
    // although both requests were answered with 0.
    EXPECT_EQ(QDir(lessonDir).entryList({QStringLiteral("q_*")}, QDir::Files).size(), 1);
}

TEST_F(GroupTest, TwentyQuestionsAtOnceGetTheirOwnNumbersAndFiles) {
    Start(20);
    QJsonArray devices;
    for (int i = 1; i <= 20; ++i)
        devices.append(
            Device({Login(i), Barrier(),
                    Ask(AskData("MT_IMAGE", QStringLiteral("jpg")), QByteArray(64, char('A' + i)))}));
    const QJsonObject report = RunPeerScript("swarm", port, {{QStringLiteral("devices"), devices}});
    for (const QJsonValue& device : DevicesOf(report))
        EXPECT_EQ(AnswerAt(device.toObject(), 1).error, 0);
    TModelLock lock;
    const auto& asks = CurrentLesson->asks;
    ASSERT_EQ(asks.size(), 20u);
    // A set drops duplicates, so its size of 20 at the end proves the numbers distinct.
    std::set<qint32> nums;
    for (const auto& ask : asks) {
        nums.insert(ask->num);
        // Each file holds the bytes of the student who asked it.
        QFile file(CurrentLesson->GetWorkDir() + QStringLiteral("/q_%1.jpg").arg(ask->num));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The account minus its first letter gives the device number: "s7" gives 7, whose file
        // must hold 64 times 'H'.
        const int i = static_cast<TStudent*>(ask->user)->account.mid(1).toInt();
        EXPECT_EQ(file.readAll(), QByteArray(64, char('A' + i)));
    }
    EXPECT_EQ(nums.size(), 20u);
}

TEST_F(GroupTest, HostileAskSuffixesWriteNothingOutsideTheLesson) {
    Start(1);
    const QString hostile[] = {QStringLiteral("../../evil"), QStringLiteral("/etc/x"),
                               QStringLiteral("..\\..\\y"),
                               QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QString(300, u'a')};
    QJsonArray frames{Login(1)};
    for (const QString& data : hostile)
        frames.append(Ask(AskData("MT_FILE", data), QByteArray(7, 'h')));
    // An attachment shorter than fileLen: refused, and no part of it is kept.
    frames.append(Ask(AskData("MT_FILE", QStringLiteral("dat"), 50), QByteArray(7, 'h')));
    const QJsonObject report = Run(frames);
    // The short attachment is the last frame. With the login at 0 and five suffixes at 1 to 5, its
    // answer is at 6.
    EXPECT_EQ(AnswerAt(report, frames.size() - 1).error, omx3::SYSTEM);
    // Dropped after the run so that the loop below, bounded by frames.size(), covers just the
    // requests that must succeed.
    frames.removeLast();
    QString lessonDir;
    {
        TModelLock lock;
        // Made absolute because it is compared as a prefix of absolute paths below.
        lessonDir = QFileInfo(CurrentLesson->GetWorkDir()).absoluteFilePath();
    }
    for (int i = 1; i < frames.size(); ++i)
        EXPECT_EQ(AnswerAt(report, i).error, 0) << i;
    // The walk covers the test's whole folder and not just the lesson's, so that a file written
    // beside the lesson is found.
    QDirIterator all(dir.path(), QDir::Files, QDirIterator::Subdirectories);
    while (all.hasNext()) {
        const QFileInfo file(all.next());
        // Checked before the size filter, since a part of the refused upload could have any
        // length.
        EXPECT_NE(file.suffix(), QStringLiteral("dat")) << file.fileName().toStdString();
        // The attachments are 7 bytes long, which tells them from the other files the host writes.
        if (file.size() != 7) continue;
        EXPECT_TRUE(file.absoluteFilePath().startsWith(lessonDir)) << file.absoluteFilePath().toStdString();
        EXPECT_TRUE(file.fileName().startsWith(u"q_")) << file.fileName().toStdString();
    }
}

TEST_F(GroupTest, MarksByKind) {
    Start(4);
    // No re-send of their groups while they mark: each run starts the devices' push count anew.
    TDmServerTestHooks::SetResendDelay(*server, 60000);
    // s1 and s2 form group 1, s3 and s4 group 2; the group marks below depend on s1 being in group
    // 1.
    Teams(4, 2, 6, {{1, {1, 2}}, {2, {3, 4}}});
    TQuestionContent* groupQuestion = QuestionAct(1);
    TQuestionContent* question = QuestionAct(0, 5);
    {
        TModelLock lock;
        auto* choice = static_cast<TOptionQuestionContent*>(question);
        // The answers have to exist first: the marks below are written through the pointer
        // GetAnswer returns, without a check for null.
        for (int i = 1; i <= 4; ++i)
            choice->PutChoice(Stu(i), QStringLiteral("1000"));
        // s1, s2 and s3 each mark s4; s1 marks s2 too.
        for (int i = 1; i <= 3; ++i)
            question->GetAnswer(Stu(i))->givenMarks[Stu(4)] = -1;
        question->GetAnswer(Stu(1))->givenMarks[Stu(2)] = -1;
    }
    const auto closed = [] {
        TModelLock lock;
        MarkFormState.Reset();
    };
    // What is filled in selects the kind of marking: a students list here, a content in the next
    // two. That content's group mode then decides whether the ids sent are group numbers or
    // accounts.
    const auto picked = [] {
        TModelLock lock;
        MarkFormState.Reset();
        MarkFormState.open = true;
        MarkFormState.students = std::make_unique<std::vector<TStudent*>>(std::vector{Stu(2), Stu(3)});
    };
    const auto groups = [groupQuestion] {
        TModelLock lock;
        MarkFormState.Reset();
        MarkFormState.open = true;
        MarkFormState.content = groupQuestion;
    };
    const auto answers = [question] {
        TModelLock lock;
        MarkFormState.Reset();
        MarkFormState.open = true;
        MarkFormState.content = question;
    };

    closed();
    EXPECT_EQ(AnswerAt(Run({Login(1), Mark({})}), 1).error, omx3::MARK_UNKNOW);

    picked();
    // Earlier steps may have posted this message already, so later checks compare with a count
    // taken just before the request.
    int refreshed = posts.Count(WM_MARKS_CHANGED);
    EXPECT_EQ(AnswerAt(Run({Login(1), Mark({{"s2", 9}, {"s3", 3}, {"s3", 4}})}), 1).error, 0);
    {
        TModelLock lock;
        // The two maps are keyed the opposite way round: target then marker here, marker then
        // target in the next check. The 9 sent for s2 is cut to 5.
        EXPECT_EQ(MarkFormState.studentMarksByTarget[QStringLiteral("s2")][QStringLiteral("s1")], 5); // cut
        EXPECT_EQ(MarkFormState.studentMarksByMarker[QStringLiteral("s1")][QStringLiteral("s3")],
                  4); // the last
        EXPECT_TRUE(MarkFormState.IsStudentExcluded(Stu(1)));
    }
    EXPECT_GT(posts.Count(WM_MARKS_CHANGED), refreshed);

    groups();
    EXPECT_EQ(AnswerAt(Run({Login(1), Mark({{"1", 4}, {"0", 2}, {"2", 7}})}), 1).error, 0);
    {
        TModelLock lock;
        // Uses count because operator[] would itself create the entry whose absence is checked.
        // The request as a whole still succeeds, and the marks for the other groups are kept.
        EXPECT_FALSE(MarkFormState.groupMarksByGroup.count(1)); // his own group: dropped
        EXPECT_EQ(MarkFormState.groupMarksByGroup[0][QStringLiteral("s1")], 2);
        EXPECT_EQ(MarkFormState.groupMarksByGroup[2][QStringLiteral("s1")], 5);
    }
    // With a group question the ids must be numbers, so "x" fails with SYSTEM and not with
    // MARK_UNKNOW.
    EXPECT_EQ(AnswerAt(Run({Login(1), Mark({{"x", 1}})}), 1).error, omx3::SYSTEM);

    answers();
    // Each student has a connection of his own, 0 to 2. The three logins are answered first, which
    // puts the marks at 3 to 5.
    const QJsonObject report = Run({Login(1, 0), Login(2, 1), Login(3, 2), OnConn(Mark({{"s4", 4}}), 0),
                                    OnConn(Mark({{"s4", 5}}), 1), OnConn(Mark({{"s4", 9}}), 2)});
    for (int i = 3; i <= 5; ++i)
        EXPECT_EQ(AnswerAt(report, i).error, 0) << i;
    {
        TModelLock lock;
        EXPECT_EQ(question->GetAnswer(Stu(4))->score, 5); // 4, 5, 5 (9 cut): 14 / 3 rounded up
    }
    // A failure mid-list keeps what came before and refreshes nothing.
    refreshed = posts.Count(WM_MARKS_CHANGED);
    EXPECT_EQ(AnswerAt(Run({Login(1), Mark({{"s2", 3}, {"nobody", 3}, {"s4", 1}})}), 1).error,
              omx3::MARK_UNKNOW);
    {
        TModelLock lock;
        // The entry before "nobody" was applied: s1 is the only one marking s2, so his 3 is the
        // whole average.
        EXPECT_EQ(question->GetAnswer(Stu(2))->score, 3);
        // The entry after "nobody" was not reached, so the 4 s1 gave earlier stands instead of the
        // 1.
        EXPECT_EQ(question->GetAnswer(Stu(4))->receivedMarks[Stu(1)], 4);
    }
    EXPECT_EQ(posts.Count(WM_MARKS_CHANGED), refreshed);
}

TEST_F(GroupTest, FlowersStopAtFive) {
    Start(1);
    QJsonArray frames{Login(1)};
    for (int i = 0; i < 6; ++i)
        frames.append(Evaluate());
    const QJsonObject report = Run(frames);
    // The answer carries the running total, so the first flower reports 1 and the fifth 5.
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(AnswerAt(report, i).fields[QStringLiteral("cnt")].toInt(), i);
    EXPECT_EQ(AnswerAt(report, 6).error, omx3::EVALUATE_OVER);
    TModelLock lock;
    // The refused sixth flower must not have raised the count.
    EXPECT_EQ(Stu(1)->evaluateCount, 5);
}

TEST_F(GroupTest, StatFollowsTheSwitches) {
    struct Case {
        bool broadcasting;
        bool airplay;
        qint32 screenshotStat;
        bool screenshot;
    };
    // All four pairings of the two switches occur. Screenshots are reported for 3 and 1 but not
    // for 2 and 0, so among these values the lowest bit decides.
    const Case cases[] = {
        {false, false, 3, true}, {true, false, 2, false}, {false, true, 1, true}, {true, true, 0, false}};
    Start(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screenshotStat);
        broadcasting = c.broadcasting;
        SysConfig->airplay = c.airplay;
        SysConfig->screenshotStat = c.screenshotStat;
        const TAnswerView answer = AnswerAt(Run({Login(1), Req(omx3::GET_STAT, "GetStatReq")}), 1);
        EXPECT_EQ(answer.fields[QStringLiteral("rtsp")].toBool(), c.broadcasting);
        EXPECT_EQ(answer.fields[QStringLiteral("airplay")].toBool(), c.airplay);
        EXPECT_EQ(answer.fields[QStringLiteral("screenshot")].toBool(), c.screenshot);
    }
}

TEST_F(GroupTest, EvaluationPlans) {
    Start(1);
    QString planDir;
    {
        TModelLock lock;
        // The first run below needs an empty registry, whatever was in it before; the test empties
        // it again when done.
        EvaluationRegistry.clear();
    }
    const QJsonObject getAll = Req(omx3::GET_EVAL_PLANS, "GetEvalPlansReq");
    const auto submit = [](qint64 plan, const QJsonArray& items) {
        return Req(omx3::SUBMIT_EVAL_PLAN_ANSWER, "SubmitEvalPlanAnswer",
                   {{QStringLiteral("etScheduleId"), plan}, {QStringLiteral("itemAnswer"), items}});
    };
    QJsonObject empty = Run({Login(1), getAll, submit(7, {})});
    EXPECT_TRUE(AnswerAt(empty, 1).fields[QStringLiteral("evalPlans")].toArray().isEmpty());
    // Plan 7 is not registered yet; the same number is accepted once the plan has been added.
    EXPECT_EQ(AnswerAt(empty, 2).error, omx3::ACT_NOT_EXIST);

    // A plan as one would arrive: a choice item (content 71) and a reply item (content 72).
    {
        TModelLock lock;
        auto plan = std::make_unique<TEval>();
        plan->planId = 7;
        plan->planName = QStringLiteral("期中");
        plan->listed = true;
        auto paper = std::make_unique<TPaperContent>(plan.get(), 70, QStringLiteral("p"));
        // The position 1 and the content id 71 are different keys: submitted answers name the
        // content id, while the stored file's name starts with the position.
        paper->AddItem(1, std::make_unique<TOptionQuestionContent>(plan.get(), 71, QStringLiteral("c"), 0, 1,
                                                                   QStringLiteral("t"), QString(), 4, false,
                                                                   5, QStringLiteral("1000")));
        paper->AddItem(2, std::make_unique<TReplyQuestionContent>(plan.get(), 72, QStringLiteral("r"), 0, 1,
                                                                  QStringLiteral("t"), QString(),
                                                                  omx3::MT_IMAGE, 5));
        plan->content = std::move(paper);
        // Read before the move on the next line, which leaves plan null.
        planDir = plan->GetWorkDir();
        EvaluationRegistry[7] = std::move(plan);
    }
    const QJsonObject choice{
        {QStringLiteral("contentItemId"), 71},
        {QStringLiteral("dataResourcePb"), QJsonObject{{QStringLiteral("id"), 0},
                                                       {QStringLiteral("storageType"), "SHORT_TEXT"},
                                                       {QStringLiteral("mimeType"), "MT_TEXT"},
                                                       {QStringLiteral("data"), QStringLiteral("011")}}}};
    const QJsonObject reply{
        {QStringLiteral("contentItemId"), 72},
        {QStringLiteral("dataResourcePb"), AskData("MT_IMAGE", QStringLiteral("../../x.jpg"), 6)}};
    QJsonObject withFile = submit(7, {choice, reply});
    withFile[QStringLiteral("attachHex")] = QString::fromLatin1(QByteArray("abcdef").toHex());
    const QJsonObject report = Run({Login(1), getAll, withFile});
    EXPECT_EQ(AnswerAt(report, 1).fields[QStringLiteral("evalPlans")].toArray().size(), 1);
    EXPECT_EQ(AnswerAt(report, 2).error, 0);
    // No separator is added here, unlike with the lesson's folder, so this work folder has to end
    // with one.
    QFile file(planDir + QStringLiteral("2_s1.jpg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("abcdef"));
    EXPECT_GT(posts.Count(WM_ANSWERS_CHANGED), 0);
    TModelLock lock;
    auto& paper = static_cast<TPaperContent&>(*EvaluationRegistry[7]->content);
    const TAnswer* flags = paper.subItems->at(1)->content->GetAnswer(Stu(1));
    ASSERT_NE(flags, nullptr);
    // The three flags sent are filled up with zeros to twelve, although the question has four
    // options.
    EXPECT_EQ(flags->answerData->data, QStringLiteral("011000000000"));
    // Destroys the plan, so paper and flags must not be used after this.
    EvaluationRegistry.clear();
}

// Each request with a body that is no message of its type: an error answer, and the
// connection still serves the next request or was closed cleanly.
TEST_F(GroupTest, MalformedBodiesAreRefused) {
    const qint32 commands[] = {omx3::GET_GROUP,
                               omx3::SELECT_GROUP,
                               omx3::GROUP_CHAT_CREATE,
                               omx3::GROUP_CHAT_QUASH,
                               omx3::GROUP_CHAT_LIST,
                               omx3::GROUP_CHAT_GET,
                               omx3::QUICK,
                               omx3::ASK,
                               omx3::MARK,
                               omx3::EVALUATE,
                               omx3::GET_STAT,
                               omx3::SCREEN_RESOLUTION,
                               omx3::GET_SCREENSHOT,
                               omx3::GET_EVAL_PLANS,
                               omx3::SUBMIT_EVAL_PLAN_ANSWER};
    Start(1);
    for (qint32 command : commands) {
        SCOPED_TRACE(command);
        // A field number 0 with a truncated varint: no protobuf message parses it.
        const QJsonObject bad{{QStringLiteral("cmd"), command},
                              {QStringLiteral("seq"), 1},
                              {QStringLiteral("body"), QStringLiteral("ffffffffffffffffffff01")}};
        // Every command gets a connection of its own, so a host that closes one after a bad body
        // does not spoil the next round. The heartbeat shows whether the connection still works.
        const QJsonObject report = Run({Login(1), bad, HeartBeat()});
        const QJsonArray responses = report[QStringLiteral("responses")].toArray();
        ASSERT_GE(responses.size(), 2);
        EXPECT_NE(AnswerAt(report, 1).error, 0);
        // Two answers mean the heartbeat got none, which is accepted only if the peer saw the
        // connection close. With a third, it must be the heartbeat's.
        if (responses.size() < 3) {
            EXPECT_TRUE(report[QStringLiteral("closed")].toBool());
        } else {
            EXPECT_EQ(AnswerAt(report, 2).cmd, 100000);
        }
    }
}
