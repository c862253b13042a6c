// Answers are stored before they are acknowledged: many devices answering at once share the
// workbook writes, an acknowledged answer survives the host's kill, and the lesson's end while
// devices answer keeps every acknowledged answer. The workbooks are read by openpyxl.
#include "RequestFixture.h"

#include "TSubject.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <sys/types.h>

namespace {

constexpr int Answerers = 60;
// The lesson sheet's text for the choice every device makes, and the score it is worth.
const QString Chosen = QStringLiteral("B");
constexpr double ChosenScore = 5;

void RunningChoice(TDmMain& main) {
    main.PushOptionQuestion(0, QStringLiteral("选择"), 1, QStringLiteral("哪个?"), QString(), 4, false,
                            QStringLiteral("0100"), int(ChosenScore), nullptr, 0, 0);
}

// Every device signs in, waits for all the others, then answers: the answers arrive together.
QJsonObject AnswerSwarm() {
    QJsonArray devices;
    for (int i = 1; i <= Answerers; ++i)
        devices.append(QJsonObject{
            {QStringLiteral("frames"), QJsonArray{SignInReq(QStringLiteral("s%1").arg(i)),
                                                  QJsonObject{{QStringLiteral("barrier"), true}},
                                                  SubmitReq(SubAnswer(1, TextRes(QStringLiteral("01"))))}},
            {QStringLiteral("closeWait"), 0.1}});
    return QJsonObject{{QStringLiteral("devices"), devices}};
}

// The accounts whose answer (the device's second request) was acknowledged.
QStringList Acknowledged(const QJsonObject& report) {
    QStringList accounts;
    const QJsonArray devices = report[QStringLiteral("devices")].toArray();
    for (int i = 0; i < devices.size(); ++i) {
        const QJsonObject device = devices[i].toObject();
        if (device[QStringLiteral("responses")].toArray().size() == 2 && AnswerAt(device, 1).error == 0)
            accounts << QStringLiteral("s%1").arg(i + 1);
    }
    return accounts;
}

// Writes of "Lesson.xlsx": sign-ins write only the course's workbook, answers both.
quint64 LessonWrites() {
    TModelLock lock;
    return CurrentLesson->BookWrites();
}

// Returns once both books hold every change made so far.
void Flush() {
    TSaveTicket ticket;
    {
        TModelLock lock;
        ticket = CurrentSubject->RequestStatistics(true);
    }
    EXPECT_TRUE(ticket.Wait());
}

} // namespace

TEST_F(RequestTest, AnswersArrivingTogetherShareWrites) {
    Start(Answerers);
    RunningChoice(*dmMain);
    Flush();
    const quint64 before = LessonWrites();
    const QJsonObject report = RunPeerScript("swarm", port, AnswerSwarm());
    const quint64 writes = LessonWrites() - before;

    EXPECT_EQ(Acknowledged(report).size(), Answerers) << QJsonDocument(report).toJson().toStdString();
    EXPECT_LE(writes, quint64(Answerers / 4));
    std::printf("%d answers at once: %llu writes of the lesson workbook\n", Answerers,
                static_cast<unsigned long long>(writes));
    const QJsonArray rows = BookRows(folder + QStringLiteral("/1/Lesson.xlsx"));
    for (int i = 1; i <= Answerers; ++i)
        EXPECT_EQ(CellOf(rows, QStringLiteral("s%1").arg(i), 3), Chosen) << i;
}

TEST_F(RequestTest, EveryAcknowledgedAnswerOutlivesTheLessonsEnd) {
    Start(Answerers);
    RunningChoice(*dmMain);
    TDevicePeer python("swarm", port, AnswerSwarm());
    ProcessUntil([this] { return posts.Count(WM_ANSWERS_CHANGED) >= 5; });
    // A reply waits for the write that holds its answer: let the first answers' write end and
    // their replies go out, so that the lesson ends with some answers acknowledged and others
    // still arriving.
    Flush();
    QThread::msleep(200);
    dmMain->EndLesson();
    const QStringList acknowledged = Acknowledged(python.Report());
    EXPECT_FALSE(acknowledged.isEmpty());

    const QJsonArray answers = BookRows(folder + QStringLiteral("/1/Lesson.xlsx"));
    const QJsonArray lessonSheet =
        BookRows(folder + QStringLiteral("/Subject.xlsx"), QStringLiteral("课时1"));
    for (const QString& account : acknowledged) {
        EXPECT_EQ(CellOf(answers, account, 3), Chosen) << account.toStdString();
        EXPECT_FALSE(CellOf(lessonSheet, account, 2).isEmpty()) << account.toStdString() << " signed in";
        EXPECT_EQ(CellOf(lessonSheet, account, 4).toDouble(), ChosenScore) << account.toStdString();
    }
}

// The host side of the next test, run as its child process: a lesson with an open question,
// its port and folder on a line of their own, then serving until it is killed.
TEST_F(RequestTest, HostThatIsKilled) {
    if (qEnvironmentVariableIsEmpty("OMX_KILLED_HOST")) GTEST_SKIP() << "the child process of the next test";
    Start();
    dmMain->PushReplyQuestion(0, QStringLiteral("拍照"), 1, QStringLiteral("交作业"), QString(), 2, 10,
                              nullptr, 0);
    const QJsonObject where{{QStringLiteral("port"), port},
                            {QStringLiteral("dir"), dir.path()},
                            {QStringLiteral("folder"), folder}};
    std::printf("HOST %s\n", QJsonDocument(where).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    ProcessUntil([] { return false; }, 120000);
}

TEST_F(RequestTest, AnswerAcknowledgedThenTheHostKilledIsInTheWorkbook) {
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OMX_KILLED_HOST"), QStringLiteral("1"));
    host.setProcessEnvironment(env);
    host.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--gtest_filter=RequestTest.HostThatIsKilled")});
    QJsonObject where;
    QElapsedTimer started;
    started.start();
    while (where.isEmpty() && started.elapsed() < 120000 && host.state() != QProcess::NotRunning) {
        host.waitForReadyRead(1000);
        while (host.canReadLine()) {
            const QByteArray line = host.readLine().trimmed();
            if (line.startsWith("HOST ")) where = QJsonDocument::fromJson(line.mid(5)).object();
        }
    }
    ASSERT_FALSE(where.isEmpty()) << host.readAllStandardError().toStdString();
    const QString childDir = where[QStringLiteral("dir")].toString();
    const auto removeChildDir = qScopeGuard([&] { QDir(childDir).removeRecursively(); });

    const QByteArray photo(3000, 'p');
    const QJsonObject report =
        RunPeerScript("tcp", quint16(where[QStringLiteral("port")].toInt()),
                      QJsonObject{{QStringLiteral("frames"),
                                   QJsonArray{SignInReq("s1"),
                                              SubmitReq(SubAnswer(1, FileRes("jpg", photo.size())), photo)}},
                                  {QStringLiteral("closeWait"), 0.01}});
    ::kill(pid_t(host.processId()), SIGKILL);
    ASSERT_TRUE(host.waitForFinished(30000));
    ASSERT_EQ(AnswerAt(report, 1).error, 0) << QJsonDocument(report).toJson().toStdString();

    const QString lessonDir = where[QStringLiteral("folder")].toString() + QStringLiteral("/1");
    const QJsonArray rows = BookRows(lessonDir + QStringLiteral("/Lesson.xlsx"));
    EXPECT_EQ(CellOf(rows, QStringLiteral("s1"), 3), QStringLiteral("点击打开"));
    EXPECT_EQ(ReadAll(lessonDir + QStringLiteral("/1/s1_学生1.jpg")), photo);
}
