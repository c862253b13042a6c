// The records the model fills, parsed by a device-side reader (Python) from the same bytes.
#include "ModelFixture.h"

#include "Communal.pb.h"
#include "LessonBiz.pb.h"
#include "ProtoLog.h"
#include "TAnswer.h"
#include "TEval.h"
#include "TGroupChat.h"
#include "TOptionQuestionContent.h"
#include "TReplyQuestionContent.h"

#include <google/protobuf/util/message_differencer.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <map>

// Adds a round trip through another protobuf implementation to the model fixture. One folder
// carries everything: the record under name N goes out as N.bin, and the script must leave N.json,
// a readable dump, and N.back, the record serialized again.
class PeerTest : public ModelFixture {
protected:
    // Writes each record, runs the peer once, and returns what it saw per record name.
    std::map<std::string, QJsonObject>
    RunPeer(const std::map<std::string, const google::protobuf::Message*>& records) {
        const QString folder = dir.path() + QStringLiteral("/peer");
        QDir().mkpath(folder);
        for (const auto& [name, message] : records) {
            // The file object dies at the end of its loop pass, which closes and flushes it, so
            // the bytes are complete on disk before Python starts.
            QFile f(folder + u'/' + QString::fromStdString(name) + QStringLiteral(".bin"));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            // Whether the required fields are set is judged on the other side: the tests read it
            // from the "initialized" and "missing" entries of the dump.
            const std::string bytes = omx::SerializePartial(*message);
            f.write(bytes.data(), static_cast<qint64>(bytes.size()));
        }
        QProcess python;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PYTHONPATH"), QStringLiteral(OMX_PYTHON_PROTO_DIR));
        python.setProcessEnvironment(env);
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(OMX_PEER_SCRIPT), folder});
        // False after 60 seconds or if the interpreter could not be started. The checks here are
        // EXPECT and not ASSERT because a fatal assertion needs a function returning void, so the
        // reading below runs even after a failure.
        EXPECT_TRUE(python.waitForFinished(60000));
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();

        std::map<std::string, QJsonObject> seen;
        for (const auto& [name, message] : records) {
            const QString stem = folder + u'/' + QString::fromStdString(name);
            QFile json(stem + QStringLiteral(".json"));
            EXPECT_TRUE(json.open(QIODevice::ReadOnly)) << name;
            // Broken or absent JSON turns into an empty object, and the caller's field checks then
            // fail rather than crash.
            seen[name] = QJsonDocument::fromJson(json.readAll()).object();
            // What the peer sends back parses to the very record we sent.
            QFile back(stem + QStringLiteral(".back"));
            EXPECT_TRUE(back.open(QIODevice::ReadOnly));
            // New() makes an empty message of the same concrete type, which lets one loop handle
            // records of different types.
            std::unique_ptr<google::protobuf::Message> again(message->New());
            EXPECT_TRUE(omx::ParseChecked(*again, back.readAll().toStdString())) << name;
            // Equals also compares presence: a field explicitly set to its default differs from an
            // unset one, so a peer that drops or adds such fields is noticed.
            EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*message, *again)) << name;
        }
        return seen;
    }
};

TEST_F(PeerTest, DeviceReaderSeesTheSameRecords) {
    // A closed choice question with a student's answer, a reply question with a file answer,
    // a group chat, an evaluation and a score record.
    TAct* choice = AddAct(omx3::OPTION_QUESTION, 0, QStringLiteral("0101"), 5, 0, 60);
    auto* option = static_cast<TOptionQuestionContent*>(choice->content.get());
    // The emoji lies outside the basic plane: two UTF-16 units in the QString, four bytes in
    // UTF-8. A conversion that treats the halves separately would break it.
    option->name = QString::fromUtf16(u"第一题 \U0001F600");
    // Twelve flags against four in the correct answer "0101". The peer must still see the full
    // score of 5, so the trailing zeros cost nothing.
    option->PutChoice(S(0), QStringLiteral("010100000000"));
    choice->ScoreAnswers();
    // Scoring and closing come before FillPb, since the message is a snapshot: the score,
    // AS_CLOSED and the end time are expected in it.
    choice->Finish();
    omx3::ActPb act;
    choice->FillPb(act, nullptr, S(0));

    TAct* open = AddAct(omx3::REPLY_QUESTION);
    // The file has to exist before PutReply, as its length is taken when the answer's resource is
    // built; "abc" gives the 3 expected below.
    WriteFile(open->GetWorkDir() + QStringLiteral("/ans_3.jpg"), "abc");
    static_cast<TReplyQuestionContent*>(open->content.get())
        ->PutReply(S(1), omx3::MT_IMAGE, QString(), QStringLiteral("ans_3.jpg"));
    omx3::ContentPb withAnswers;
    QStringList files;
    open->content->FillPbWithAnswers(withAnswers, &files, nullptr);

    omx3::DataResourcePb text;
    text.set_id(5);
    text.set_storagetype(omx3::SHORT_TEXT);
    text.set_mimetype(omx3::MT_TEXT);
    text.set_data("你好");
    TGroupChat chat(4, open, S(0), text, QString());
    omx3::GroupChatPb chatPb;
    chat.FillPb(chatPb, nullptr);

    TEval eval;
    // 2^40 does not fit in 32 bits, so a narrowing anywhere on the way changes it.
    eval.planId = 1LL << 40;
    eval.endTime = -1;
    eval.finishedSubIds = {3};
    eval.content = std::make_unique<TReplyQuestionContent>(&eval, 2, QString(), 0, omx3::MT_TEXT, QString(),
                                                           QString(), omx3::MT_TEXT, 0);
    omx3::EvalPlanPb plan;
    eval.FillPb(plan, nullptr);

    omx3::ContentScorePb score;
    option->FillScorePb(score);

    // The map holds plain pointers to the locals above, which stay alive through the call. All
    // five records share one interpreter start.
    const auto seen = RunPeer({{"ActPb.1", &act},
                               {"ContentPb.1", &withAnswers},
                               {"GroupChatPb.1", &chatPb},
                               {"EvalPlanPb.1", &plan},
                               {"ContentScorePb.1", &score}});

    const QJsonObject a = seen.at("ActPb.1")[QStringLiteral("message")].toObject();
    EXPECT_TRUE(seen.at("ActPb.1")[QStringLiteral("initialized")].toBool())
        << QJsonDocument(seen.at("ActPb.1")[QStringLiteral("missing")].toArray()).toJson().toStdString();
    EXPECT_EQ(a[QStringLiteral("status")].toString(), QStringLiteral("AS_CLOSED"));
    EXPECT_EQ(a[QStringLiteral("actType")].toString(), QStringLiteral("AT_IN_CLASS"));
    EXPECT_EQ(a[QStringLiteral("limitTime")].toInt(), 60);
    // The JSON form of protobuf writes 64-bit integers as strings and 32-bit ones as numbers,
    // hence toString here and toInt for limitTime.
    EXPECT_EQ(a[QStringLiteral("endTime")].toString(), QString::number(DateTimeToUnix(choice->endTime)));
    const QJsonObject c = a[QStringLiteral("content")].toObject();
    EXPECT_EQ(c[QStringLiteral("contentName")].toString(), QString::fromUtf16(u"第一题 \U0001F600"));
    EXPECT_EQ(c[QStringLiteral("contentType")].toString(), QStringLiteral("OPTION_QUESTION"));
    const QJsonObject oc = c[QStringLiteral("optionContent")].toObject();
    EXPECT_EQ(oc[QStringLiteral("corrects")].toString(), QStringLiteral("0101"));
    const QJsonObject ans = oc[QStringLiteral("answers")].toArray().at(0).toObject();
    EXPECT_EQ(ans[QStringLiteral("studentNo")].toString(), QStringLiteral("2"));
    EXPECT_EQ(ans[QStringLiteral("score")].toInt(), 5);
    EXPECT_EQ(ans[QStringLiteral("answerData")].toObject()[QStringLiteral("data")].toString(),
              QStringLiteral("010100000000"));

    const QJsonObject w = seen.at("ContentPb.1")[QStringLiteral("message")].toObject();
    const QJsonObject reply = w[QStringLiteral("replyContent")].toObject();
    const QJsonObject fileAnswer = reply[QStringLiteral("answers")].toArray().at(0).toObject();
    // The "_3" of "ans_3.jpg" is gone: with answers, the name is sent without its numeric suffix.
    EXPECT_EQ(fileAnswer[QStringLiteral("answerData")].toObject()[QStringLiteral("data")].toString(),
              QStringLiteral("ans.jpg"));
    EXPECT_EQ(fileAnswer[QStringLiteral("answerData")].toObject()[QStringLiteral("fileLen")].toString(),
              QStringLiteral("3"));
    EXPECT_EQ(fileAnswer[QStringLiteral("answerData")].toObject()[QStringLiteral("storageType")].toString(),
              QStringLiteral("LOCAL_FILE"));
    EXPECT_FALSE(w.contains(QStringLiteral("contentName")));

    const QJsonObject g = seen.at("GroupChatPb.1")[QStringLiteral("message")].toObject();
    EXPECT_TRUE(seen.at("GroupChatPb.1")[QStringLiteral("initialized")].toBool());
    EXPECT_EQ(g[QStringLiteral("num")].toString(), QStringLiteral("4"));
    EXPECT_EQ(g[QStringLiteral("creator")].toObject()[QStringLiteral("truename")].toString(),
              QStringLiteral("Name 2"));
    EXPECT_EQ(g[QStringLiteral("data")].toObject()[QStringLiteral("data")].toString(),
              QString::fromUtf16(u"你好"));

    const QJsonObject e = seen.at("EvalPlanPb.1")[QStringLiteral("message")].toObject();
    EXPECT_EQ(e[QStringLiteral("planId")].toString(), QStringLiteral("1099511627776"));
    EXPECT_EQ(e[QStringLiteral("endTime")].toString(), QStringLiteral("-1"));
    EXPECT_EQ(e[QStringLiteral("planName")].toString(), QString());
    // toString on an absent key is empty as well, so this second check is what proves that the
    // empty name was really sent.
    EXPECT_TRUE(e.contains(QStringLiteral("planName")));
    EXPECT_TRUE(e[QStringLiteral("isFinishSend")].toBool());

    const QJsonObject s = seen.at("ContentScorePb.1")[QStringLiteral("message")].toObject();
    EXPECT_TRUE(seen.at("ContentScorePb.1")[QStringLiteral("initialized")].toBool());
    EXPECT_EQ(s[QStringLiteral("scores")].toArray().at(0).toObject()[QStringLiteral("num")].toString(),
              QStringLiteral("2"));
    EXPECT_EQ(s[QStringLiteral("correct")].toObject()[QStringLiteral("storageType")].toString(),
              QStringLiteral("SHORT_TEXT"));
}
