// Many devices at once: thirty students handing in files together while two devices of one
// student answer the same activity, the lesson ending while devices log in and submit, and
// malformed requests that must leave the connection usable.
#include "RequestFixture.h"

namespace {

// A device that signs in as account and hands in size bytes of fill as its reply file.
QJsonObject Submitter(const QString& account, quint8 fill, int size) {
    QJsonObject submit = SubmitReq(SubAnswer(1, FileRes("jpg", size)));
    submit[QStringLiteral("attachRepeat")] =
        QJsonObject{{QStringLiteral("hex"), QString::fromLatin1(QByteArray(1, char(fill)).toHex())},
                    {QStringLiteral("count"), size}};
    return QJsonObject{{QStringLiteral("frames"), QJsonArray{SignInReq(account), submit}},
                       {QStringLiteral("closeWait"), 0.1}};
}

constexpr int Devices = 30;
constexpr int FileSize = 48 * 1024;

QJsonObject Swarm() {
    QJsonArray devices;
    for (int i = 1; i <= Devices; ++i)
        devices.append(Submitter(QStringLiteral("s%1").arg(i), quint8(i), FileSize));
    // Two more devices of s1 on the same activity, each with its own bytes.
    devices.append(Submitter(QStringLiteral("s1"), 0xA1, FileSize));
    devices.append(Submitter(QStringLiteral("s1"), 0xA2, FileSize));
    return QJsonObject{{QStringLiteral("devices"), devices}};
}

} // namespace

TEST_F(RequestTest, ThirtyDevicesHandInFilesAtOnce) {
    Start(Devices);
    dmMain->CreateAct({.contentType = omx3::REPLY_QUESTION,
                       .name = QStringLiteral("拍照"),
                       .mimeType = 1,
                       .text = QStringLiteral("交作业"),
                       .score = 10,
                       .replyType = 2});
    const QJsonObject report = RunPeerScript("swarm", port, Swarm());
    const QJsonArray devices = report[QStringLiteral("devices")].toArray();
    ASSERT_EQ(devices.size(), Devices + 2);
    for (int i = 0; i < devices.size(); ++i) {
        const QJsonObject device = devices[i].toObject();
        ASSERT_FALSE(device.contains(QStringLiteral("error")))
            << i << device[QStringLiteral("error")].toString().toStdString();
        EXPECT_EQ(AnswerAt(device, 1).error, 0) << i;
    }
    const QString dir = ActNo(1)->GetWorkDir() + u'/';
    for (int i = 1; i <= Devices; ++i) {
        const QByteArray data = ReadAll(dir + QStringLiteral("s%1_学生%1.jpg").arg(i));
        if (i == 1) {
            // One of s1's three devices wrote last; its file is whole, never a mixture.
            const bool whole = data == QByteArray(FileSize, char(1)) ||
                               data == QByteArray(FileSize, char(0xA1)) ||
                               data == QByteArray(FileSize, char(0xA2));
            EXPECT_TRUE(whole) << data.size();
        } else {
            EXPECT_EQ(data, QByteArray(FileSize, char(i))) << i;
        }
    }
    EXPECT_EQ(FilesUnder(dir).size(), Devices) << "no temporary file is left";
    // Both workbooks, saved by every answer's statistics, still load in another reader.
    EXPECT_FALSE(BookRows(folder + QStringLiteral("/Subject.xlsx")).isEmpty());
    EXPECT_FALSE(BookRows(folder + QStringLiteral("/1/Lesson.xlsx")).isEmpty());
}

TEST_F(RequestTest, TheLessonEndsWhileDevicesLogInAndSubmit) {
    Start(Devices);
    dmMain->CreateAct({.contentType = omx3::REPLY_QUESTION,
                       .name = QStringLiteral("拍照"),
                       .mimeType = 1,
                       .text = QStringLiteral("交作业"),
                       .score = 10,
                       .replyType = 2});
    TDevicePeer python("swarm", port, Swarm());
    // Ends the lesson once answers have begun to arrive (or after the bounded wait).
    ProcessUntil([this] { return posts.Count(WM_ANSWERS_CHANGED) >= 3; });
    dmMain->EndLesson();
    // Each device either finished or was cut off; none hangs and the host goes on.
    const QJsonObject report = python.Report();
    EXPECT_EQ(report[QStringLiteral("devices")].toArray().size(), Devices + 2);
    EXPECT_FALSE(dmMain->IsLessonOpen());
}

TEST_F(RequestTest, MalformedBodiesAreRefusedAndTheConnectionGoesOn) {
    struct TCase {
        qint32 cmd;
        const char* type;
        bool hasRequired; // an empty body lacks a required field
    };
    const TCase cases[] = {
        {omx3::LESSON_LOGIN, "LessonLoginReq", true},
        {omx3::SIGN_IN, "LessonLoginReq", true},
        {omx3::T_LESSON_LOGIN, "LessonLoginReq", true},
        {omx3::GET_WIN_STAT, "GetWinStatReq", false},
        {omx3::T_SCREEN_RESOLUTION, "TScreenResolutionReq", false},
        {omx3::GET_MAX, "GetMaxReq", false},
        {omx3::GET_ACT, "GetActReq", true},
        {omx3::GET_EXTEND_REPLY_ACTS, "GetExtendReplyActsReq", false},
        {omx3::GET_ANSWER, "GetAnswerReq", true},
        {omx3::SUBMIT_ANSWER, "SubmitAnswerReq", true},
        {omx3::GET_DATARESOURCE, "GetDataResourceReq", true},
    };
    Start();
    QJsonArray frames{SignInReq("s1")};
    std::vector<std::pair<qint32, bool>> sent; // command, expects SYSTEM
    for (const TCase& c : cases) {
        // Field 31 with wire type 7 parses as nothing.
        frames.append(QJsonObject{{QStringLiteral("cmd"), c.cmd},
                                  {QStringLiteral("seq"), 2},
                                  {QStringLiteral("body"), QStringLiteral("ff01")}});
        frames.append(HeartBeat());
        if (c.hasRequired) {
            frames.append(QJsonObject{{QStringLiteral("cmd"), c.cmd},
                                      {QStringLiteral("seq"), 3},
                                      {QStringLiteral("body"), QString()}});
            frames.append(HeartBeat());
        }
    }
    // A nested required field missing: an answer without its number.
    frames.append(Req(omx3::SUBMIT_ANSWER, "SubmitAnswerReq", {{QStringLiteral("answer"), QJsonObject{}}}));
    frames.append(HeartBeat());
    const QJsonObject report = Run(frames);
    const QJsonArray responses = report[QStringLiteral("responses")].toArray();
    ASSERT_EQ(responses.size(), frames.size());
    for (int i = 1; i < responses.size(); i += 2) {
        SCOPED_TRACE(i);
        EXPECT_EQ(AnswerAt(report, i).error, omx3::SYSTEM);
        EXPECT_EQ(AnswerAt(report, i + 1).cmd, 100000);
        EXPECT_EQ(AnswerAt(report, i + 1).error, 0);
    }
    EXPECT_FALSE(report[QStringLiteral("closed")].toBool());
}
