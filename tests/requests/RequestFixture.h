// A test host for the device requests: the lesson controller opens a course with students
// s1..sN through the real device server on free loopback ports, made by the program's core
// but without a main window and with a broadcast the test switches, and Python device
// peers (tests/peers/device_peer.py) speak to it from outside the process.
#pragma once

#include "ControllerFixture.h"
#include "DevicePeer.h"
#include "TestSession.h"

#include "LessonBiz.pb.h"
#include "TAct.h"
#include "TCollectionContent.h"
#include "TDmMain.h"
#include "TDmServer.h"
#include "TDmServerTestHooks.h"
#include "THostCore.h"
#include "TLesson.h"
#include "TOmxException.h"
#include "TOptionQuestionContent.h"
#include "TReplyQuestionContent.h"
#include "TSysConfig.h"
#include "TZkDisplay.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>

// An activity of the current lesson whose content is made by content(act), numbered next.
inline TAct* AddAct(const std::function<std::unique_ptr<TContent>(TAct*)>& content, qint32 groupMode = 0) {
    TModelLock lock;
    auto act = std::make_unique<TAct>(CurrentLesson, 1, 0,
                                      TActSpec{.contentType = 24000,
                                               .groupMode = groupMode,
                                               .name = QStringLiteral("x"),
                                               .mimeType = 1,
                                               .text = QStringLiteral("t"),
                                               .contentId = 1,
                                               .resourceId = 1});
    if (content) act->content = content(act.get());
    return CurrentLesson->AddAct(std::move(act), groupMode, nullptr, 0, 0);
}
inline std::unique_ptr<TOptionQuestionContent> Options(TObject* owner, int count,
                                                       const QString& corrects = {}) {
    return std::make_unique<TOptionQuestionContent>(owner, 2, QStringLiteral("q"), 3, 1, QStringLiteral("t"),
                                                    QString(), count, false, 5,
                                                    corrects.isEmpty() ? QString(count, u'0') : corrects);
}
// An open question that asks for a reply of replyType (a picture unless given).
inline std::unique_ptr<TReplyQuestionContent> Reply(TObject* owner, qint32 replyType = omx3::MT_IMAGE) {
    return std::make_unique<TReplyQuestionContent>(owner, 6, QStringLiteral("r"), 7, 1, QStringLiteral("t"),
                                                   QString(), replyType, 10);
}
// The activity numbered n of the current lesson, or null.
inline TAct* ActNo(int n) {
    TModelLock lock;
    for (const auto& act : CurrentLesson->acts)
        if (act->seq == n) return act.get();
    return nullptr;
}

// A choice of four running in the lesson: "0100" (B) is right, worth 5.
inline void RunningChoice(TDmMain& main) {
    main.CreateAct(ChoiceOfFour());
}

// One request frame of a peer script; fields as protobuf's JSON mapping spells them.
inline QJsonObject Req(qint32 cmd, const char* type, const QJsonObject& fields = {}, QJsonObject extra = {}) {
    extra[QStringLiteral("cmd")] = cmd;
    extra[QStringLiteral("seq")] = 1;
    extra[QStringLiteral("body")] =
        QJsonObject{{QStringLiteral("type"), QString::fromLatin1(type)}, {QStringLiteral("fields"), fields}};
    return extra;
}
inline QJsonObject OnConn(QJsonObject frame, int conn) {
    frame[QStringLiteral("conn")] = conn;
    return frame;
}
inline QJsonObject HeartBeat(int conn = 0) {
    return QJsonObject{{QStringLiteral("cmd"), 100000},
                       {QStringLiteral("seq"), 1},
                       {QStringLiteral("body"), QString()},
                       {QStringLiteral("conn"), conn}};
}
inline QJsonObject Ver(qint32 v) {
    return {{QStringLiteral("versionCode"), v}};
}
inline QJsonObject LoginReq(const QString& id, QJsonObject fields = {}) {
    fields[QStringLiteral("id")] = id;
    return Req(omx3::LESSON_LOGIN, "LessonLoginReq", fields);
}
inline QJsonObject SignInReq(const QString& id, QJsonObject fields = {}) {
    fields[QStringLiteral("id")] = id;
    return Req(omx3::SIGN_IN, "LessonLoginReq", fields);
}

// What one answer of a peer report says.
struct TAnswerView {
    qint32 cmd = 0;
    qint32 error = 0; // the STCException's type; 0 for a normal answer
    QJsonObject fields;
    QByteArray files;
};
inline TAnswerView AnswerAt(const QJsonObject& report, int i) {
    const QJsonObject r = report[QStringLiteral("responses")].toArray().at(i).toObject();
    TAnswerView view;
    view.cmd = r[QStringLiteral("cmd")].toInt();
    view.error = r[QStringLiteral("exception")].toObject()[QStringLiteral("type")].toInt();
    view.fields = r[QStringLiteral("fields")].toObject();
    view.files = QByteArray::fromHex(r[QStringLiteral("files")].toString().toLatin1());
    return view;
}
// The commands of the pushes a connection received before its answers.
inline std::vector<qint32> PushesOn(const QJsonObject& report, int conn) {
    std::vector<qint32> cmds;
    for (const QJsonValue& push : report[QStringLiteral("pushes")].toArray())
        if (push[QStringLiteral("conn")].toInt() == conn) cmds.push_back(push[QStringLiteral("cmd")].toInt());
    return cmds;
}

inline QJsonObject RunPeerScript(const char* mode, quint16 port, const QJsonObject& script) {
    return RunDevicePeer(mode, port, script);
}

class RequestTest : public ::testing::Test {
protected:
    RequestTest()
        : FDiscovery("OMX_PORT_9529", "0"), FTcp("OMX_PORT_1234", "0"),
          FBroadcast("OMX_BROADCAST_ADDRESS", "127.0.0.1") {}

    void SetUp() override {
        UsePrivateSession();
        TestApp();
        InitDisplayMonitors();
        appDir = dir.path() + u'/';
        WriteSysBin(appDir);
        THostCoreOptions options{.appDir = appDir, .deviceServer = true};
        options.media.control.IsBroadcasting = [this] { return broadcasting.load(); };
        core = std::make_unique<THostCore>(std::move(options));
        dmMain = core->Controller();
        server = core->Server();
        TDmServerTestHooks::SetResendDelay(*server, 0);
        folder = dir.filePath(QStringLiteral("course"));
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    void TearDown() override { EndAndFree(core); }

    // Opens the lesson with students s1..sN; port is then the command server's.
    void Start(int students = 3) {
        ASSERT_TRUE(dmMain->StartLesson(MakeCourse(folder, students)));
        port = server->TcpPort();
        ASSERT_NE(port, 0);
    }

    static TLesson& Lesson() { return *CurrentLesson; }

    // The child side of a TKilledHost: says where it serves on a line of its own, then serves
    // (running each between passes of the event loop) until it is killed, two minutes at most.
    void ServeUntilKilled(const std::function<void()>& each = {}) {
        const QJsonObject where{{QStringLiteral("port"), port},
                                {QStringLiteral("dir"), dir.path()},
                                {QStringLiteral("folder"), folder}};
        std::printf("HOST %s\n", QJsonDocument(where).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
        QElapsedTimer serving;
        serving.start();
        while (serving.elapsed() < 120000) {
            QCoreApplication::processEvents();
            if (each) each();
            QThread::msleep(5);
        }
    }

    QJsonObject Run(const QJsonArray& frames, double closeWait = 0.2) {
        return RunPeerScript(
            "tcp", port,
            QJsonObject{{QStringLiteral("frames"), frames}, {QStringLiteral("closeWait"), closeWait}});
    }

    TScopedEnv FDiscovery;
    TScopedEnv FTcp;
    TScopedEnv FBroadcast;
    QTemporaryDir dir;
    QString appDir;
    QString folder;
    TPostRecorder posts;
    std::atomic<bool> broadcasting{false}; // the teacher's screen as the devices hear of it
    std::unique_ptr<THostCore> core;
    TDmMain* dmMain = nullptr;
    TDmServer* server = nullptr;
    quint16 port = 0;
};

// This test program run again as a host to be killed: the child runs test (a RequestTest that
// calls ServeUntilKilled when env is set) and is waited for until it says where it serves.
// Dropped, it is killed and its folder removed.
class TKilledHost {
public:
    TKilledHost(const char* env, const char* test) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(env), QStringLiteral("1"));
        FProcess.setProcessEnvironment(environment);
        FProcess.start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--gtest_filter=RequestTest.") + QString::fromLatin1(test)});
        QElapsedTimer started;
        started.start();
        while (FWhere.isEmpty() && started.elapsed() < 120000 && FProcess.state() != QProcess::NotRunning) {
            FProcess.waitForReadyRead(1000);
            while (FProcess.canReadLine()) {
                const QByteArray line = FProcess.readLine().trimmed();
                if (line.startsWith("HOST ")) FWhere = QJsonDocument::fromJson(line.mid(5)).object();
            }
        }
    }
    ~TKilledHost() {
        Kill();
        if (Started()) QDir(FWhere[QStringLiteral("dir")].toString()).removeRecursively();
    }
    TKilledHost(const TKilledHost&) = delete;
    TKilledHost& operator=(const TKilledHost&) = delete;

    bool Started() const { return !FWhere.isEmpty(); }
    QString Errors() { return QString::fromUtf8(FProcess.readAllStandardError()); }
    qint64 Pid() const { return FProcess.processId(); }
    quint16 Port() const { return quint16(FWhere[QStringLiteral("port")].toInt()); }
    // Its private folder, and the course's folder in it.
    QString Dir() const { return FWhere[QStringLiteral("dir")].toString(); }
    QString Folder() const { return FWhere[QStringLiteral("folder")].toString(); }
    // Sends SIGKILL unless it ended already; true once it has ended by a kill.
    bool Kill() {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(30000);
        }
        return FProcess.state() == QProcess::NotRunning && FProcess.exitStatus() == QProcess::CrashExit;
    }

private:
    QProcess FProcess;
    QJsonObject FWhere;
};

// A sheet of a workbook (the first without a name) as openpyxl reads it: rows of cell texts.
inline QJsonArray BookRows(const QString& path, const QString& sheet = {}) {
    QStringList args{QStringLiteral(OMX_REQUEST_TEST_DIR "/book_rows.py"), path};
    if (!sheet.isEmpty()) args << sheet;
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), args);
    const bool finished = python.waitForFinished(60000);
    const QByteArray out = python.readAllStandardOutput();
    EXPECT_TRUE(finished && python.exitCode() == 0) << python.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(out).array();
}
inline bool HasRow(const QJsonArray& rows, const QString& first, const QString& second) {
    for (const QJsonValue& row : rows)
        if (row[0].toString() == first && row[1].toString() == second) return true;
    return false;
}
// The cell in column col of the first row whose first cell is key; "" without one.
inline QString CellOf(const QJsonArray& rows, const QString& key, int col) {
    for (const QJsonValue& row : rows)
        if (row[0].toString() == key) return row[col].toString();
    return {};
}

// A DataResourcePb in protobuf's JSON mapping: a file described by its extension and length,
// or a short text.
inline QJsonObject FileRes(const QString& data, qint64 fileLen) {
    return {{QStringLiteral("id"), 0},
            {QStringLiteral("storageType"), QStringLiteral("LOCAL_FILE")},
            {QStringLiteral("mimeType"), QStringLiteral("MT_IMAGE")},
            {QStringLiteral("data"), data},
            {QStringLiteral("fileLen"), fileLen}};
}
inline QJsonObject TextRes(const QString& text) {
    return {{QStringLiteral("id"), 0},
            {QStringLiteral("storageType"), QStringLiteral("SHORT_TEXT")},
            {QStringLiteral("mimeType"), QStringLiteral("MT_TEXT")},
            {QStringLiteral("data"), text}};
}
// A SubmitAnswerPb: the answer to item (or activity) num, with sub answers.
inline QJsonObject SubAnswer(qint32 num, const QJsonObject& resource = {}, const QJsonArray& subs = {}) {
    QJsonObject answer{{QStringLiteral("num"), num}};
    if (!resource.isEmpty()) answer[QStringLiteral("answer")] = resource;
    if (!subs.isEmpty()) answer[QStringLiteral("subAnswers")] = subs;
    return answer;
}
// SUBMIT_ANSWER with the answer and the attachment's bytes.
inline QJsonObject SubmitReq(const QJsonObject& answer, const QByteArray& attachment = {}) {
    QJsonObject extra;
    if (!attachment.isEmpty()) extra[QStringLiteral("attachHex")] = QString::fromLatin1(attachment.toHex());
    return Req(omx3::SUBMIT_ANSWER, "SubmitAnswerReq", {{QStringLiteral("answer"), answer}}, extra);
}
inline QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}
// Every file under folder, relative to it, sorted.
inline QStringList FilesUnder(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    found.sort();
    return found;
}
