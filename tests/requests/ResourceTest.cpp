// GET_DATARESOURCE: a material's file, a choice option's picture, an open question's reference
// answer and a student's answer, the file's bytes right after the answer's body.
#include "RequestFixture.h"

#include "TAnswer.h"
#include "TDataResource.h"
#include "TStudent.h"

namespace {

// Builds one lesson with four activities, two stored answers and the files behind them, then
// checks a table of resource requests against it. The small helpers assemble the JSON frames; the
// test adds the activities in a fixed order, as the table names them by number, and has s1 and s2
// submit before asking for their answers. The table's requests then go out in a single run signed
// in as s1, and each answer is matched to its case by position for its error, its text and the
// bytes behind the body.
QJsonObject ResourceReq(qint32 type, QJsonObject fields = {}) {
    fields[QStringLiteral("type")] = type;
    return Req(omx3::GET_DATARESOURCE, "GetDataResourceReq", fields);
}
// A subNum of 0 leaves the field out altogether, so At(4) asks for the paper without naming an
// item, while At(4, 2) names item 2.
QJsonObject At(qint32 actNum, qint32 subNum = 0) {
    QJsonObject fields{{QStringLiteral("actNum"), actNum}};
    if (subNum) fields[QStringLiteral("subNum")] = subNum;
    return fields;
}
// Takes the fields by value and returns the extended copy, so calls nest: With(With(At(3),
// "studentNo", "s2"), "answerNum", 7) carries actNum, studentNo and answerNum.
QJsonObject With(QJsonObject fields, const char* key, const QJsonValue& value) {
    fields[QString::fromLatin1(key)] = value;
    return fields;
}
// Returns void because ASSERT_TRUE needs it; a failed open ends this helper, not the calling test.
// The QFile closes as it goes out of scope, so the bytes are written out before the caller
// continues.
void WriteFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

} // namespace

TEST_F(RequestTest, DataResourcesOfEveryKind) {
    Start();
    // The lock is held only while the path is read from the shared lesson, and is released when
    // the lambda returns.
    const QString lessonDir = [] {
        TModelLock lock;
        return CurrentLesson->GetWorkDir();
    }();
    WriteFile(lessonDir + QStringLiteral("/material.pdf"), "MATERIAL");
    dmMain->CreateAct({.contentType = omx3::DATA,
                       .name = QStringLiteral("资料"),
                       .mimeType = 3,
                       .text = QStringLiteral("讲义"),
                       .file = QStringLiteral("material.pdf")}); // 1
    dmMain->CreateAct({.contentType = omx3::OPTION_QUESTION,
                       .name = QStringLiteral("选择"),
                       .mimeType = 1,
                       .text = QStringLiteral("哪个?"),
                       .score = 5,
                       .optionCount = 2,
                       .correctFlags = QStringLiteral("01")}); // 2
    // No reference answer is given here; the case that expects ACT_NOT_EXIST for type 3 depends on
    // that.
    dmMain->CreateAct({.contentType = omx3::REPLY_QUESTION,
                       .name = QStringLiteral("问答"),
                       .mimeType = 1,
                       .text = QStringLiteral("为什么?"),
                       .score = 10,
                       .replyType = omx3::MT_IMAGE});   // 3
    AddAct([](TAct* act) -> std::unique_ptr<TContent> { // 4, a paper
        auto paper = std::make_unique<TPaperContent>(act, 4, QStringLiteral("卷"));
        paper->AddItem(1, Options(act, 2));
        paper->AddItem(2, Reply(act));
        return paper;
    });
    WriteFile(lessonDir + QStringLiteral("/option.png"), "OPTION");
    {
        TModelLock lock;
        auto* choice = static_cast<TOptionQuestionContent*>(ActNo(2)->content.get());
        // Replaces the whole option map, leaving just the keys 1 and 2, so optionNum 9 finds
        // nothing.
        choice->options = std::make_unique<std::map<qint32, std::unique_ptr<TOptionItem>>>();
        auto item = std::make_unique<TOptionItem>();
        item->seq = 1;
        item->dataResource = std::make_unique<TDataResource>(choice, 8, omx3::MT_IMAGE, QString(),
                                                             QStringLiteral("option.png"));
        (*choice->options)[1] = std::move(item);
        (*choice->options)[2] = std::make_unique<TOptionItem>(); // an option without a picture
    }
    // s1 answers the open question with a file, s2 with a text.
    const QJsonObject s1 = Run({SignInReq("s1"), SubmitReq(SubAnswer(3, FileRes("jpg", 6)), "ANSWER")});
    const QJsonObject s2 = Run({SignInReq("s2"), SubmitReq(SubAnswer(3, TextRes("文字回答")))});
    // Index 0 is the sign-in's answer, index 1 the submission's. Stop here if a submission failed,
    // since the type 4 cases read these answers. s3 submits nothing, which gives the case without
    // an answer.
    ASSERT_EQ(AnswerAt(s1, 1).error, 0);
    ASSERT_EQ(AnswerAt(s2, 1).error, 0);

    struct TCase {
        const char* name;
        QJsonObject request;
        qint32 error;
        QString data;    // ds.data of a text ("" when no ds); a file's is its name as the model keeps it
        QByteArray file; // the bytes behind the body
    };
    // Types 0 and 7 differ for an activity that does not exist: 0 reports ACT_NOT_EXIST, 7 answers
    // without error and without data. For type 4 a missing studentNo means the signed-in student,
    // yet answerNum on its own yields UNKNOW.
    const TCase cases[] = {
        {"Material", ResourceReq(1, At(1)), 0, {}, "MATERIAL"},
        {"Stem of a question is text", ResourceReq(1, At(2)), 0, QStringLiteral("哪个?"), {}},
        {"Option picture", ResourceReq(2, With(At(2), "optionNum", 1)), 0, {}, "OPTION"},
        {"Option without a picture",
         ResourceReq(2, With(At(2), "optionNum", 2)),
         omx3::ACT_NOT_EXIST,
         {},
         {}},
        {"Unknown option", ResourceReq(2, With(At(2), "optionNum", 9)), omx3::ACT_NOT_EXIST, {}, {}},
        {"Option of an open question",
         ResourceReq(2, With(At(3), "optionNum", 1)),
         omx3::ACT_NOT_EXIST,
         {},
         {}},
        {"Reference answer not set", ResourceReq(3, At(3)), omx3::ACT_NOT_EXIST, {}, {}},
        {"Own answer", ResourceReq(4, At(3)), 0, {}, "ANSWER"},
        {"Own answer named", ResourceReq(4, With(At(3), "studentNo", "s1")), 0, {}, "ANSWER"},
        {"Another's text answer, answerNum ignored",
         ResourceReq(4, With(With(At(3), "studentNo", "s2"), "answerNum", 7)),
         0,
         QStringLiteral("文字回答"),
         {}},
        {"Answer by answerNum", ResourceReq(4, With(At(3), "answerNum", 1)), omx3::UNKNOW, {}, {}},
        {"Unknown student", ResourceReq(4, With(At(3), "studentNo", "x9")), omx3::UNKNOW, {}, {}},
        {"No answer yet", ResourceReq(4, With(At(3), "studentNo", "s3")), omx3::UNKNOW, {}, {}},
        {"Answer of a material", ResourceReq(4, At(1)), omx3::ACT_NOT_EXIST, {}, {}},
        {"Paper without subNum", ResourceReq(1, At(4)), omx3::ACT_NOT_EXIST, {}, {}},
        {"Paper item 2", ResourceReq(1, At(4, 2)), 0, QStringLiteral("t"), {}},
        {"Paper item 9", ResourceReq(1, At(4, 9)), omx3::ACT_NOT_EXIST, {}, {}},
        {"Unknown activity", ResourceReq(1, At(9)), omx3::ACT_NOT_EXIST, {}, {}},
        {"Type 0 with an activity", ResourceReq(0, At(1)), 0, {}, {}},
        {"Type 0 without one", ResourceReq(0, At(9)), omx3::ACT_NOT_EXIST, {}, {}},
        {"Type 7 without one", ResourceReq(7, At(9)), 0, {}, {}},
    };
    // Signing in as s1 makes the "Own answer" case resolve to the file submitted above.
    QJsonArray frames{SignInReq("s1")};
    for (const TCase& c : cases)
        frames.append(c.request);
    const QJsonObject report = Run(frames);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const TCase& c = cases[i];
        SCOPED_TRACE(c.name);
        // The sign-in takes answer 0, so case i is answer i + 1: "Option picture" is case 2 and
        // reads answer 3.
        const TAnswerView answer = AnswerAt(report, i + 1);
        EXPECT_EQ(answer.error, c.error);
        // An answer without ds gives an empty object here, whose data reads as "", so refused
        // requests pass through the same checks as texts.
        const QJsonObject ds = answer.fields[QStringLiteral("ds")].toObject();
        // Compared for every case: a text or a refusal must have no bytes behind its body.
        EXPECT_EQ(answer.files, c.file);
        if (c.file.isEmpty()) {
            EXPECT_EQ(ds[QStringLiteral("data")].toString(), c.data);
        } else {
            // For a file, ds describes what follows the body: "MATERIAL" has to come with a
            // fileLen of 8. Its data field is not compared.
            EXPECT_EQ(ds[QStringLiteral("storageType")].toString(), QStringLiteral("LOCAL_FILE"));
            // int64 travels as a string in protobuf's JSON mapping.
            EXPECT_EQ(ds[QStringLiteral("fileLen")].toString().toLongLong(), c.file.size());
        }
    }
}
