// An account signed in on several connections at once (a second tablet, or one reconnecting on a
// new socket while its old one stays open): whatever its other connections did, a request
// acknowledged on any of them is kept (in the workbooks, or the files it brought) when the host
// is killed at the acknowledgement. The host runs as a child process; openpyxl reads both
// workbooks after it.
#include "RequestFixture.h"

#include "TSubject.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

// The child host waits for the device's cue "wait-open-<n>-<tag>" in its folder: once the
// server has n connections open (the ones the device closed are handled), it makes "ready-<tag>".
void AnswerCues(const QString& folder, const TDmServer& server) {
    static const QRegularExpression cue(QStringLiteral("^wait-open-(\\d+)-(\\w+)$"));
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("wait-open-*")}, QDir::Files)) {
        const QRegularExpressionMatch match = cue.match(name);
        if (!match.hasMatch() ||
            TDmServerTestHooks::OpenConnections(server) != match.captured(1).toULongLong())
            continue;
        QFile ready(dir.filePath(QStringLiteral("ready-") + match.captured(2)));
        if (ready.open(QIODevice::WriteOnly)) QFile::remove(dir.filePath(name));
    }
}

const QString OldAddress = QStringLiteral("127.0.0.2");
const QString SecondAddress = QStringLiteral("127.0.0.3");

QJsonObject On(QJsonObject frame, int conn, const QString& from) {
    frame[QStringLiteral("conn")] = conn;
    frame[QStringLiteral("from")] = from;
    return frame;
}
QJsonObject Device(const QString& udid) {
    return {{QStringLiteral("udid"), udid}, {QStringLiteral("versionCode"), 1}};
}

// The photo a collection's second item and a question carry.
const QByteArray Photo(2000, 'p');

} // namespace

// The host side of the next test, run as its child process: a running choice (activity 1) and a
// running collection of a choice and a photo (activity 2), both workbooks written; its port and
// folders on a line of their own, then serving (and answering the device's cues) until killed.
TEST_F(RequestTest, AccountHostThatIsKilled) {
    if (qEnvironmentVariableIsEmpty("OMX_ACCOUNT_HOST")) GTEST_SKIP() << "the child process of the next test";
    Start();
    RunningChoice(*dmMain);
    AddAct([](TAct* act) -> std::unique_ptr<TContent> {
        auto paper = std::make_unique<TPaperContent>(act, 4, QStringLiteral("卷"));
        paper->AddItem(1, Options(act, 4, QStringLiteral("1000")));
        paper->AddItem(2, Reply(act));
        return paper;
    });
    TSaveTicket both;
    {
        TModelLock lock;
        both = CurrentSubject->RequestStatistics(true);
    }
    ASSERT_TRUE(both.Wait());
    ServeUntilKilled([this] { AnswerCues(dir.path(), *server); });
}

TEST_F(RequestTest, AcknowledgedOnAnyConnectionOfTheAccountOutlivesTheHostsKill) {
    struct TCase {
        const char* name;
        QJsonObject second; // the account's second connection, 1, signing in after connection 0
        int closed;         // the connection closed before the request, or -1
        int conn;           // the connection the request goes on
    };
    const QJsonObject first = On(SignInReq("s1", Device("tab-a")), 0, OldAddress);
    const QJsonObject secondDevice = On(SignInReq("s1", Device("tab-b")), 1, SecondAddress);
    // The same tablet logs in again on a new socket; its old one stays open.
    const QJsonObject reconnect = On(LoginReq("s1", Device("tab-a")), 1, OldAddress);
    const TCase cases[] = {
        {"a second device signs in and closes", secondDevice, 1, 0},
        {"a reconnect that leaves the old socket open", reconnect, -1, 1},
        {"the newest closing first", reconnect, 1, 0},
        {"the newest closing last", reconnect, 0, 1},
    };

    struct TRequest {
        const char* name;
        QJsonObject frame;
        // What the acknowledged request keeps, read after the kill: the lesson's folder, the
        // lesson workbook's sheet of activity 1 and the course workbook's lesson sheet.
        std::function<void(const QString& lessonDir, const QJsonArray& choice, const QJsonArray& course)>
            check;
    };
    const TRequest requests[] = {
        {"SUBMIT_ANSWER", SubmitReq(SubAnswer(1, TextRes(QStringLiteral("01")))),
         [](const QString&, const QJsonArray& choice, const QJsonArray& course) {
             EXPECT_EQ(CellOf(choice, QStringLiteral("s1"), 3).toStdString(), "B");
             EXPECT_EQ(CellOf(course, QStringLiteral("s1"), 4).toDouble(), 5);
         }},
        {"a collection answer",
         SubmitReq(SubAnswer(2, {},
                             {SubAnswer(1, TextRes(QStringLiteral("1000"))),
                              SubAnswer(2, FileRes(QStringLiteral("jpg"), Photo.size()))}),
                   Photo),
         // The workbooks show no collection's answers: what it keeps is its items' files.
         [](const QString& lessonDir, const QJsonArray&, const QJsonArray&) {
             EXPECT_EQ(ReadAll(lessonDir + QStringLiteral("/2/s1_学生1_2.jpg")), Photo);
         }},
        // The tablet is handed to another student, who signs in on it.
        {"SIGN_IN", SignInReq("s2"),
         [](const QString&, const QJsonArray&, const QJsonArray& course) {
             EXPECT_FALSE(CellOf(course, QStringLiteral("s2"), 2).isEmpty()) << "s2 signed in";
         }},
        {"ASK",
         Req(omx3::ASK, "AskReq", {{QStringLiteral("askData"), FileRes(QStringLiteral("jpg"), Photo.size())}},
             {{QStringLiteral("attachHex"), QString::fromLatin1(Photo.toHex())}}),
         [](const QString& lessonDir, const QJsonArray&, const QJsonArray&) {
             EXPECT_EQ(ReadAll(lessonDir + QStringLiteral("/q_1.jpg")), Photo);
         }},
    };

    // One trial: a host of its own, the device's connections, the request, the kill, the books.
    const auto trial = [&](const TCase& c, const TRequest& r) {
        TKilledHost host("OMX_ACCOUNT_HOST", "AccountHostThatIsKilled");
        ASSERT_TRUE(host.Started()) << host.Errors().toStdString();
        const QString childDir = host.Dir();

        QJsonArray frames{first, c.second};
        QJsonObject request =
            On(r.frame, c.conn, c.conn == 0 ? OldAddress : c.second[QStringLiteral("from")].toString());
        if (c.closed >= 0) {
            // Sent once the host has handled the close.
            frames.append(QJsonObject{{QStringLiteral("close"), c.closed}});
            const QString cue = childDir + QStringLiteral("/wait-open-1-go");
            const QString ready = childDir + QStringLiteral("/ready-go");
            frames.append(QJsonObject{{QStringLiteral("cue"), cue}});
            request[QStringLiteral("waitFor")] = ready;
        }
        // The host is killed as soon as the device has read the answer.
        request[QStringLiteral("killAfter")] = host.Pid();
        frames.append(request);
        const QJsonObject report = RunPeerScript(
            "tcp", host.Port(),
            QJsonObject{{QStringLiteral("frames"), frames}, {QStringLiteral("firstCounter"), QJsonValue()}});
        EXPECT_TRUE(host.Kill()) << "killed at the acknowledgement";
        // Every request acknowledged: the two logins and the request.
        ASSERT_EQ(report[QStringLiteral("responses")].toArray().size(), 3)
            << QJsonDocument(report).toJson().toStdString();
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(AnswerAt(report, i).error, 0) << i << QJsonDocument(report).toJson().toStdString();

        const QString folder = host.Folder();
        const QString lessonDir = folder + QStringLiteral("/1");
        const QJsonArray course = BookRows(folder + QStringLiteral("/Subject.xlsx"), QStringLiteral("课时1"));
        EXPECT_FALSE(CellOf(course, QStringLiteral("s1"), 2).isEmpty()) << "s1 signed in";
        r.check(lessonDir, BookRows(lessonDir + QStringLiteral("/Lesson.xlsx"), QStringLiteral("互动1")),
                course);
    };
    for (const TCase& c : cases)
        for (const TRequest& r : requests) {
            SCOPED_TRACE(std::string(c.name) + ", " + r.name);
            trial(c, r);
        }
}
