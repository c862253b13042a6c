// A lesson being served for the push tests: a roster of students who are bound to loopback
// devices (raw C++ clients or the Python device peer), a lesson with optional groups, and a
// recorder of what reaches the group screens.
#pragma once

#include "DeviceServerFixture.h"

#include "TAct.h"
#include "TDmTeamServer.h"
#include "TLesson.h"
#include "TMarkFormState.h"
#include "TTeam.h"

#include <google/protobuf/message.h>

#include <array>
#include <mutex>

// One push frame as a device reads it.
struct ReadPush {
    qint32 cmd = 0;
    qint32 counter = 0;
    std::string body;
    std::string files;
};

// A raw device that also reads pushes.
class PushDevice : public RawDevice {
public:
    using RawDevice::RawDevice;

    std::optional<ReadPush> Push() {
        std::array<qint32, 4> head{};
        if (!Read(head.data(), sizeof head)) return std::nullopt;
        for (auto& word : head)
            word = qint32(ntohl(quint32(word)));
        ReadPush push{head[0], head[1], std::string(std::size_t(head[2]) + std::size_t(head[3]), '\0'), {}};
        if (!push.body.empty() && !Read(push.body.data(), push.body.size())) return std::nullopt;
        push.files = push.body.substr(std::size_t(head[2]));
        push.body.resize(std::size_t(head[2]));
        return push;
    }
    // Reads whatever is left until the host's close; false when it stays open.
    bool ClosedByHostAfterDraining() {
        char chunk[65536];
        for (;;) {
            const ssize_t got = ::recv(Handle(), chunk, sizeof chunk, 0);
            if (got == 0) return true;
            if (got < 0) return false;
        }
    }
    // Nothing arrives within ms.
    bool Quiet(int ms) {
        pollfd p{Handle(), POLLIN, 0};
        return ::poll(&p, 1, ms) == 0;
    }
};

// Records the group-screen pushes instead of sending them.
class RecordingTeamServer : public TDmTeamServer {
public:
    void EmitToTeamAll(qint32 command, std::unique_ptr<google::protobuf::Message> message,
                       std::unique_ptr<QStringList>) override {
        Record(QStringLiteral("all %1 %2")
                   .arg(command)
                   .arg(QString::fromStdString(message->ShortDebugString())));
    }
    void PushTeam(qint32 groupId) override { Record(QStringLiteral("team %1").arg(groupId)); }
    void PushTeamUpdate(qint32 groupId, const QString& account) override {
        Record(QStringLiteral("update %1 %2").arg(groupId).arg(account));
    }
    void PushTeamScreenStatus() override { Record(QStringLiteral("status")); }

    QStringList Calls() {
        std::lock_guard lock(FLock);
        return FCalls;
    }
    void Clear() {
        std::lock_guard lock(FLock);
        FCalls.clear();
    }

private:
    void Record(const QString& call) {
        std::lock_guard lock(FLock);
        FCalls << call;
    }
    std::mutex FLock;
    QStringList FCalls;
};

// The Python device peer in push mode, running while the test pushes.
class PythonPushPeer {
public:
    PythonPushPeer(quint16 port, int pushes) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PYTHONPATH"), QStringLiteral(OMX_PYTHON_PROTO_DIR));
        FPython.setProcessEnvironment(env);
        FPython.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral(OMX_TEST_PEERS_DIR "/device_peer.py"), QStringLiteral("push"),
                       QString::number(port), QStringLiteral("{\"pushes\": %1}").arg(pushes)});
        while (!FPython.canReadLine() && FPython.waitForReadyRead(60000)) {
        }
        const QJsonObject hello = QJsonDocument::fromJson(FPython.readLine()).object();
        localPort = quint16(hello.value(QStringLiteral("local_port")).toInt());
    }
    ~PythonPushPeer() {
        if (FPython.state() != QProcess::NotRunning) {
            FPython.kill();
            FPython.waitForFinished(10000);
        }
    }
    // The peer's report once it read its pushes.
    QJsonObject Report() {
        const bool finished = FPython.waitForFinished(120000);
        const QByteArray out = FPython.readAllStandardOutput();
        EXPECT_TRUE(finished && FPython.exitCode() == 0)
            << out.toStdString() << FPython.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(out).object();
    }

    quint16 localPort = 0;

private:
    QProcess FPython;
};

class PushTest : public DeviceServerTest {
protected:
    PushTest() : FSendTimeout("OMX_SEND_TIMEOUT_MS", "8000"), FTeamPort("OMX_PORT_1235", "0") {}

    void SetUp() override {
        MakeServer();
        StartListening();
        OpenCourse(QStringLiteral("课程"), QStringLiteral("老师"));
        lesson = std::make_unique<TLesson>(nullptr, 1);
        TModelLock lock;
        Students = std::make_unique<TStudentMap>();
        StudentsByDevice = std::make_unique<TStudentMap>();
        CurrentLesson = lesson.get();
        DmTeamServer = &screens;
    }
    void TearDown() override {
        // As at a lesson's end: the server stops (and waits for its writers) before the
        // students go.
        server->StopServer();
        DmTeamServer = nullptr;
        TModelLock lock;
        MarkFormState.Reset();
        CurrentLesson = nullptr;
        Students.reset();
        StudentsByDevice.reset();
        students.clear();
        lesson.reset();
    }

    TStudent* AddStudent(const QString& account, qint32 groupId = 0) {
        TModelLock lock;
        auto student =
            std::make_unique<TStudent>(account, QStringLiteral("名") + account, QString(), 0, QString());
        student->groupId = groupId;
        (*Students)[account] = student.get();
        students.push_back(std::move(student));
        return students.back().get();
    }
    // Groups of the lesson with the members taken from the students' group ids.
    void MakeGroups(qint32 mode, std::initializer_list<qint32> ids, qint32 max = 4) {
        TModelLock lock;
        lesson->groupMode = mode;
        lesson->groupMax = max;
        lesson->teams = std::make_unique<std::map<qint32, std::unique_ptr<TTeam>>>();
        for (qint32 id : ids)
            (*lesson->teams)[id] = std::make_unique<TTeam>(id);
        for (const auto& [account, student] : *Students)
            if (auto it = lesson->teams->find(student->groupId); it != lesson->teams->end())
                it->second->members.push_back(student);
    }
    // A raw device bound to the student.
    std::unique_ptr<PushDevice> Connect(TStudent* student) {
        auto device = std::make_unique<PushDevice>(server->TcpPort());
        EXPECT_TRUE(device->connected);
        Bind(device->LocalPort(), student);
        return device;
    }
    void Bind(quint16 peerPort, TStudent* student) {
        // The connection's thread registers it right after the accept: wait for it.
        for (int i = 0; i < 3000 && !TDmServerTestHooks::BindUser(*server, peerPort, student); ++i)
            usleep(2000);
        EXPECT_TRUE(student->IsOnline());
    }
    // An activity appended as the lesson controller does it.
    TAct* AddAct(qint32 contentType, qint32 groupMode = 0, qint32 limitTime = 0, qint32 score = 5) {
        TModelLock lock;
        ++lesson->lastActIdx;
        lesson->acts.push_back(std::make_unique<TAct>(lesson.get(), 0, lesson->lastActIdx + 1,
                                                      TActSpec{.contentType = contentType,
                                                               .groupMode = groupMode,
                                                               .name = QStringLiteral("Question"),
                                                               .mimeType = 1,
                                                               .text = QStringLiteral("stem"),
                                                               .limitTime = limitTime,
                                                               .score = score,
                                                               .optionCount = 4,
                                                               .correctFlags = QStringLiteral("0100"),
                                                               .replyType = 2,
                                                               .contentId = 100 + lesson->lastActIdx,
                                                               .resourceId = 500}));
        lesson->acts.back()->Start(lesson->lastActIdx + 1, nullptr, 0, limitTime, groupMode);
        return lesson->acts.back().get();
    }
    bool PushesDone() { return TDmServerTestHooks::WaitPushesDone(*server, 60000); }

    TScopedEnv FSendTimeout;
    // The recorder is a real group-screen server: on a port of the system's choosing, so that
    // another run's server on 1235 does not refuse it.
    TScopedEnv FTeamPort;
    RecordingTeamServer screens;
    std::unique_ptr<TLesson> lesson;
    std::vector<std::unique_ptr<TStudent>> students;
};
