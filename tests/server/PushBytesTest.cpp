// The pushes as a device reads them: the Python device peer decodes every frame it receives
// from the real server over loopback, and each frame is checked against a table.
#include "PushFixture.h"

#include "Communal.pb.h"
#include "TCollectionContent.h"
#include "TOptionQuestionContent.h"
#include "TSysConfig.h"

namespace {

// Checks the push methods end to end. One table lists the pushes in the order the test makes the
// calls, two Python peers bound to students decode what arrives, and each decoded frame is
// compared with the row at the same position. A new push call therefore needs a row at the same
// place in the table. A row gives either the exact fields as JSON or, when a value is not fixed,
// just the names of the keys.
struct Expected {
    qint32 cmd;
    const char* fields; // the decoded fields exactly, as JSON; null: only the keys below
    std::vector<const char*> keys = {};
};

// QJsonObject keeps its keys sorted, so two equal objects give the same text whatever order their
// keys were written in. That lets the table be compared as strings, with a readable message on
// failure.
QString Show(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

} // namespace

TEST_F(PushTest, EveryPushFormReachesTheDeviceAsItsTableSays) {
    TStudent* s1 = AddStudent(QStringLiteral("s1"));
    TStudent* s2 = AddStudent(QStringLiteral("s2"));
    TStudent* s3 = AddStudent(QStringLiteral("s3")); // never connects
    TAct* material = AddAct(omx3::DATA);
    TAct* choice = AddAct(omx3::OPTION_QUESTION, 0, 0, 10);
    TAct* paperAct = AddAct(omx3::OPTION_QUESTION);
    // Points into the paper, which the act owns once it is moved there. Moving the paper's
    // unique_ptr leaves the object where it is, so the pointer stays good for the push below.
    TQuestionContent* third = nullptr;
    TOptionQuestionContent unrelated(nullptr, 77, QStringLiteral("x"), 0, omx3::MT_TEXT, QStringLiteral("x"),
                                     QString(), 4, false, 1, QStringLiteral("1000"));
    {
        TModelLock lock;
        auto paper = std::make_unique<TPaperContent>(paperAct, 900, QStringLiteral("paper"));
        // Item numbers are not positions: the third item carries number 9.
        for (qint32 num : {1, 5, 9})
            paper->AddItem(num,
                           std::make_unique<TOptionQuestionContent>(
                               paperAct, 900 + num, QStringLiteral("c"), 0, omx3::MT_TEXT,
                               QStringLiteral("choose"), QString(), 4, false, 3, QStringLiteral("0010")));
        // Looked up by item number 9 and taken before the move, since paper is null afterwards.
        // The item is third in the list, so its push must say subNum 2, its position counted from
        // zero.
        third = (*paper->subItems)[9]->content.get();
        paperAct->content = std::move(paper);
    }
    const std::vector<Expected> table = {
        {omx3::PUSH_ACT_CLOSE, R"({"actNum":1})"},
        {omx3::PUSH_ACT_CLOSE, nullptr, {"actNum", "score"}},
        {omx3::PUSH_ACT_CORRECT, R"({"actNum":2})"},
        {omx3::PUSH_ACT_CORRECT, R"({"actNum":3,"subNum":2})"},
        {omx3::PUSH_MARK, R"({"max":5})"},
        {omx3::PUSH_MARK, R"({"max":7,"studnets":[{"studentNo":"s1","truename":"名s1"},)"
                          R"({"studentNo":"s2","truename":"名s2"}]})"},
        {omx3::PUSH_MARK, R"({"max":10,"studnets":[{"studentNo":"s3","truename":"名s3"}],"type":1})"},
        {omx3::PUSH_STAT, R"({"rtsp":false,"airplay":false,"screenshot":true})"},
        {omx3::PUSH_STAT, R"({"rtsp":true,"airplay":true,"screenshot":false})"},
        {omx3::PUSH_RANDOM, R"({"cnt":3})"},
        {omx3::PUSH_QUICK_CLOSE, "{}"},
        {omx3::PUSH_SECOND_SIGNIN, "{}"},
        {omx3::PUSH_MARK_CLOSE, "{}"},
    };

    // The peers are told to expect one push per row. Both are bound before the first call below,
    // otherwise the first rows would be missed and all later ones would shift.
    PythonPushPeer peer1(server->TcpPort(), int(table.size()));
    PythonPushPeer peer2(server->TcpPort(), int(table.size()));
    Bind(peer1.localPort, s1);
    Bind(peer2.localPort, s2);

    server->PushActClose(material);
    server->PushActClose(choice);
    server->PushActCorrect(choice, nullptr);
    server->PushActCorrect(paperAct, third);
    server->PushActCorrect(paperAct, &unrelated); // logged, nothing sent
    server->PushGroupMark(nullptr, 5);
    server->PushStudentMark({s1, s2}, 7);
    {
        // The question is read out of the act's content, so the model lock is held across the
        // call. The act was added with 10 as its last argument, and the row expects max 10.
        TModelLock lock;
        server->PushAnswerMark({s3}, static_cast<TQuestionContent*>(choice->content.get()));
    }
    server->PushStat();
    auto config = std::make_unique<TSysConfig>();
    // These settings and the hook turn all three flags of the earlier PUSH_STAT row around:
    // airplay and rtsp become true, screenshot false.
    config->airplay = true;
    config->screenshotStat = 2;
    SetSysConfig(std::move(config));
    server->Hooks().IsBroadcasting = [] { return true; };
    server->PushStat();
    // The configuration is set through a free function, not on the server, so it is cleared here
    // instead of being left set after the test.
    SetSysConfig(nullptr);
    server->PushRandom({s1, s2, s3});
    server->PushQuickClose();
    server->PushSecondSignin();
    server->PushMarkClose();

    for (PythonPushPeer* peer : {&peer1, &peer2}) {
        const QJsonObject report = peer->Report();
        const QJsonArray pushes = report.value(QStringLiteral("pushes")).toArray();
        // Must stop the test on a mismatch, because the loop below indexes pushes by table row.
        ASSERT_EQ(pushes.size(), qsizetype(table.size())) << Show(report).toStdString();
        EXPECT_EQ(report.value(QStringLiteral("extra")).toInt(), 0) << "a push the table does not list";
        for (std::size_t i = 0; i < table.size(); ++i) {
            const QJsonObject push = pushes[qsizetype(i)].toObject();
            const QJsonObject fields = push.value(QStringLiteral("fields")).toObject();
            SCOPED_TRACE(Show(push).toStdString());
            EXPECT_EQ(push.value(QStringLiteral("cmd")).toInt(), table[i].cmd) << "row " << i;
            EXPECT_EQ(push.value(QStringLiteral("filesLength")).toInt(), 0);
            if (table[i].fields) {
                EXPECT_EQ(Show(fields).toStdString(),
                          Show(QJsonDocument::fromJson(table[i].fields).object()).toStdString())
                    << "row " << i;
                // An empty message is a 16-byte frame: no body at all.
                if (fields.isEmpty()) {
                    EXPECT_EQ(push.value(QStringLiteral("bodyLength")).toInt(), 0);
                }
            } else {
                QStringList keys = fields.keys();
                // The wanted keys are not sorted, so a row has to list them in alphabetical order,
                // as actNum before score.
                keys.sort();
                QStringList want;
                for (const char* key : table[i].keys)
                    want << QString::fromLatin1(key);
                EXPECT_EQ(keys, want) << "row " << i;
            }
        }
    }
}
