// Answers are stored before they are acknowledged: many devices answering at once share the
// workbook writes, an acknowledged answer survives the host's kill, the lesson's end while
// devices answer keeps every acknowledged answer, and a write that fails answers DB (a sign-in
// so answered binding nothing) and tells the teacher. The workbooks are read by openpyxl.
#include "RequestFixture.h"

#include "TLessonWorkbook.h"
#include "TSubject.h"
#include "XlBook.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QThread>

#include <cstdio>

namespace {

constexpr int Answerers = 60;
// The lesson sheet's text for the running choice every device makes (RunningChoice), and the
// score it is worth.
const QString Chosen = QStringLiteral("B");
constexpr double ChosenScore = 5;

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

// The teacher's notices of failed saves on screen.
int SaveFailureNotices() {
    QCoreApplication::processEvents();
    int shown = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QStringLiteral("SaveFailedBox") && widget->isVisible()) ++shown;
    return shown;
}

void CloseSaveFailureNotices() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QStringLiteral("SaveFailedBox")) widget->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A folder where the book's file should be: the write's rename over it fails.
void Block(const QString& file) {
    QFile::remove(file);
    ASSERT_TRUE(QDir().mkpath(file)) << file.toStdString();
}

} // namespace

// A request whose change a write could not store answers DB; the teacher is told once however
// many requests meet the failure; once the cause is gone the same requests are stored and
// acknowledged.
TEST_F(RequestTest, AWriteThatFailsAnswersDbAndTheSameRequestAgainIsStored) {
    Start();
    RunningChoice(*dmMain);
    Flush(); // the lesson's first write is behind: no earlier file is set aside any more
    const QString courseBook = folder + QStringLiteral("/Subject.xlsx");
    const QString lessonBook = folder + QStringLiteral("/1/Lesson.xlsx");
    const QJsonObject ask =
        Req(omx3::ASK, "AskReq", {{QStringLiteral("askData"), TextRes(QStringLiteral("为什么?"))}});
    struct TCase {
        const char* what;
        QString blocked;
        QJsonArray frames;
        std::vector<int> refused; // the responses that answer DB while the file is blocked
    };
    const TCase cases[] = {
        {"SIGN_IN, the course workbook", courseBook, QJsonArray{SignInReq("s1")}, {0}},
        {"SUBMIT_ANSWER, the lesson workbook",
         lessonBook,
         QJsonArray{SignInReq("s3"), SubmitReq(SubAnswer(1, TextRes(QStringLiteral("01"))))},
         {1}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        CloseSaveFailureNotices();
        Block(c.blocked);
        const QJsonObject failed = Run(c.frames);
        for (int i = 0; i < c.frames.size(); ++i) {
            const bool refused = std::find(c.refused.begin(), c.refused.end(), i) != c.refused.end();
            EXPECT_EQ(AnswerAt(failed, i).error, refused ? int(omx3::DB) : 0)
                << i << QJsonDocument(failed).toJson().toStdString();
        }
        ProcessUntil([] { return SaveFailureNotices() > 0; });
        EXPECT_EQ(SaveFailureNotices(), 1) << "one notice for the failure, not one per request";

        ASSERT_TRUE(QDir(c.blocked).removeRecursively());
        const QJsonObject stored = Run(c.frames);
        for (int i = 0; i < c.frames.size(); ++i)
            EXPECT_EQ(AnswerAt(stored, i).error, 0) << i << QJsonDocument(stored).toJson().toStdString();
        EXPECT_EQ(SaveFailureNotices(), 1) << "a stored write tells nothing";
    }
    // ASK: the device signs in, then the course workbook is blocked before its question comes.
    {
        CloseSaveFailureNotices();
        const int signedIn = posts.Count(WM_STUDENTS_CHANGED);
        // The question waits for the test's cue: a file made once the book is blocked.
        const QString cue = QDir(QFileInfo(courseBook).path()).filePath(QStringLiteral("ask.cue"));
        QJsonObject cued = ask;
        cued[QStringLiteral("waitFor")] = cue;
        TDevicePeer device("tcp", port,
                           QJsonObject{{QStringLiteral("frames"), QJsonArray{SignInReq("s2"), cued}},
                                       {QStringLiteral("closeWait"), 0.2}});
        ProcessUntil([&] { return posts.Count(WM_STUDENTS_CHANGED) > signedIn; });
        Block(courseBook);
        {
            QFile made(cue);
            ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        }
        const QJsonObject failed = device.Report();
        QFile::remove(cue);
        EXPECT_EQ(AnswerAt(failed, 0).error, 0) << QJsonDocument(failed).toJson().toStdString();
        EXPECT_EQ(AnswerAt(failed, 1).error, int(omx3::DB)) << QJsonDocument(failed).toJson().toStdString();
        ProcessUntil([] { return SaveFailureNotices() > 0; });
        EXPECT_EQ(SaveFailureNotices(), 1);
        ASSERT_TRUE(QDir(courseBook).removeRecursively());
        const QJsonObject stored = Run(QJsonArray{SignInReq("s2"), ask});
        EXPECT_EQ(AnswerAt(stored, 1).error, 0) << QJsonDocument(stored).toJson().toStdString();
    }
    const QJsonArray signIns = BookRows(courseBook, QStringLiteral("课时1"));
    for (const char* account : {"s1", "s2", "s3"})
        EXPECT_FALSE(CellOf(signIns, QString::fromLatin1(account), 2).isEmpty()) << account << " signed in";
    EXPECT_EQ(CellOf(BookRows(lessonBook), QStringLiteral("s3"), 3), Chosen);
    TModelLock lock;
    EXPECT_EQ(Lesson().asks.size(), 2u) << "the question asked again is a question of its own";
}

// A sign-in answered DB binds nothing: the connection's next request is not the student's
// (NEED_LOGIN) until a sign-in on it is answered normally.
TEST_F(RequestTest, ASignInAnsweredDbLeavesItsConnectionUnbound) {
    Start();
    RunningChoice(*dmMain);
    Flush();
    const QString courseBook = folder + QStringLiteral("/Subject.xlsx");
    const QJsonArray frames{SignInReq("s1"), SubmitReq(SubAnswer(1, TextRes(QStringLiteral("01"))))};
    Block(courseBook);
    const QJsonObject failed = Run(frames);
    const std::string report = QJsonDocument(failed).toJson().toStdString();
    EXPECT_EQ(AnswerAt(failed, 0).error, int(omx3::DB)) << report;
    EXPECT_EQ(AnswerAt(failed, 1).error, int(omx3::NEED_LOGIN)) << report;
    ASSERT_TRUE(QDir(courseBook).removeRecursively());
    const QJsonObject stored = Run(frames);
    for (int i = 0; i < frames.size(); ++i)
        EXPECT_EQ(AnswerAt(stored, i).error, 0) << i << QJsonDocument(stored).toJson().toStdString();
    CloseSaveFailureNotices();
}

// What openpyxl reads in two workbooks that differs: {"cells": N, "differences": [...]}.
QJsonObject CompareBooks(const QString& first, const QString& second) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(OMX_REQUEST_TEST_DIR "/book_compare.py"), first, second});
    const bool finished = python.waitForFinished(120000);
    EXPECT_TRUE(finished && python.exitCode() == 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// A lesson of 20 questions answered by devices, each write serialising only what changed:
// both workbooks read back, cell by cell, as the whole writer (every sheet built anew and
// written by XlBook::save) writes them from the same lesson.
TEST_F(RequestTest, WorkbooksOfATwentyQuestionLessonReadBackAsTheWholeWriterWritesThem) {
    constexpr int Students = 12;
    Start(Students);
    // Question 1 takes photos (links to the answers' files), 2-20 are choices.
    dmMain->CreateAct({.contentType = omx3::REPLY_QUESTION,
                       .name = QStringLiteral("拍照"),
                       .mimeType = 1,
                       .text = QStringLiteral("交作业"),
                       .score = 10,
                       .replyType = 2});
    const QByteArray photo(500, 'p');
    for (int q = 1; q <= 20; ++q) {
        if (q > 1) RunningChoice(*dmMain);
        QJsonArray devices;
        // Each question a different share of the class answers, with different choices.
        for (int i = 1; i <= Students; ++i) {
            if ((i + q) % 3 == 0) continue;
            const QJsonObject answer =
                q == 1 ? SubmitReq(SubAnswer(1, FileRes(QStringLiteral("jpg"), photo.size())), photo)
                       : SubmitReq(SubAnswer(q, TextRes(QStringLiteral("%1%2%3%4")
                                                            .arg(i % 2)
                                                            .arg((i + q) % 2)
                                                            .arg(i % 3 == 0 ? 1 : 0)
                                                            .arg(0))));
            devices.append(QJsonObject{
                {QStringLiteral("frames"), QJsonArray{SignInReq(QStringLiteral("s%1").arg(i)), answer}}});
        }
        const QJsonObject report =
            RunPeerScript("swarm", port, QJsonObject{{QStringLiteral("devices"), devices}});
        const QJsonArray replies = report[QStringLiteral("devices")].toArray();
        for (const QJsonValue& device : replies)
            ASSERT_EQ(AnswerAt(device.toObject(), 1).error, 0)
                << q << QJsonDocument(report).toJson().toStdString();
    }
    Flush();

    const QString lessonBook = folder + QStringLiteral("/1/Lesson.xlsx");
    const QString courseBook = folder + QStringLiteral("/Subject.xlsx");
    const QString lessonWhole = dir.filePath(QStringLiteral("whole-Lesson.xlsx"));
    const QString courseWhole = dir.filePath(QStringLiteral("whole-Subject.xlsx"));
    {
        TModelLock lock;
        TLessonWorkbook whole; // builds every sheet at its first take
        (void)whole.TakeWrite(Lesson());
        ASSERT_TRUE(const_cast<XlBook&>(whole.Book()).save(lessonWhole));
        ASSERT_TRUE(CurrentSubject->Book->save(courseWhole));
    }
    // The lesson's book has a row per student on each of its 20 sheets, the course's two.
    for (const auto& [written, whole, least] : {std::tuple(lessonBook, lessonWhole, 20 * Students),
                                                std::tuple(courseBook, courseWhole, 2 * Students)}) {
        const QJsonObject compared = CompareBooks(written, whole);
        EXPECT_GT(compared[QStringLiteral("cells")].toInt(), least)
            << written.toStdString() << QJsonDocument(compared).toJson().toStdString();
        EXPECT_EQ(compared[QStringLiteral("differences")].toArray(), QJsonArray())
            << written.toStdString() << QJsonDocument(compared).toJson().toStdString();
    }
}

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
    dmMain->CreateAct({.contentType = omx3::REPLY_QUESTION,
                       .name = QStringLiteral("拍照"),
                       .mimeType = 1,
                       .text = QStringLiteral("交作业"),
                       .score = 10,
                       .replyType = 2});
    ServeUntilKilled();
}

TEST_F(RequestTest, AnswerAcknowledgedThenTheHostKilledIsInTheWorkbook) {
    TKilledHost host("OMX_KILLED_HOST", "HostThatIsKilled");
    ASSERT_TRUE(host.Started()) << host.Errors().toStdString();

    const QByteArray photo(3000, 'p');
    const QJsonObject report =
        RunPeerScript("tcp", host.Port(),
                      QJsonObject{{QStringLiteral("frames"),
                                   QJsonArray{SignInReq("s1"),
                                              SubmitReq(SubAnswer(1, FileRes("jpg", photo.size())), photo)}},
                                  {QStringLiteral("closeWait"), 0.01}});
    ASSERT_TRUE(host.Kill());
    ASSERT_EQ(AnswerAt(report, 1).error, 0) << QJsonDocument(report).toJson().toStdString();

    const QString lessonDir = host.Folder() + QStringLiteral("/1");
    const QJsonArray rows = BookRows(lessonDir + QStringLiteral("/Lesson.xlsx"));
    EXPECT_EQ(CellOf(rows, QStringLiteral("s1"), 3), QStringLiteral("点击打开"));
    EXPECT_EQ(ReadAll(lessonDir + QStringLiteral("/1/s1_学生1.jpg")), photo);
}
