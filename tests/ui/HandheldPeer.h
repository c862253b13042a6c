// The teacher's handheld from outside the process (tests/peers/handheld_peer.py), driven one
// command at a time while the host's event loop runs, and the frames it sends.
#pragma once

#include "ControllerFixture.h"

#include "TLessonBiz.pb.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

// One request frame as device_peer.py spells it.
inline QJsonObject Frame(qint32 cmd, const char* type, const QJsonObject& fields = {}) {
    return {{QStringLiteral("cmd"), cmd},
            {QStringLiteral("seq"), 1},
            {QStringLiteral("body"), QJsonObject{{QStringLiteral("type"), QString::fromLatin1(type)},
                                                 {QStringLiteral("fields"), fields}}}};
}
inline QJsonObject TLogin() {
    return Frame(omx3::T_LESSON_LOGIN, "LessonLoginReq", {{QStringLiteral("id"), QStringLiteral("T01")}});
}
inline QJsonObject GetWinStat() {
    return Frame(omx3::GET_WIN_STAT, "GetWinStatReq");
}
// START_OPT with win, fun, opt and any further fields.
inline QJsonObject StartOpt(qint32 win, qint32 fun, qint32 opt = 0, QJsonObject fields = {}) {
    fields[QStringLiteral("win")] = win;
    fields[QStringLiteral("fun")] = fun;
    fields[QStringLiteral("opt")] = opt;
    return Frame(omx3::START_OPT, "StartOptReq", fields);
}

// The handheld, one command at a time (see handheld_peer.py); the host's event loop runs
// while it waits for the peer's reply.
class THandheld {
public:
    explicit THandheld(quint16 port, int receiveBuffer = 0) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PYTHONPATH"), QStringLiteral(OMX_PYTHON_PROTO_DIR ":" OMX_TEST_PEERS_DIR));
        FProcess.setProcessEnvironment(env);
        QStringList args{QStringLiteral(OMX_TEST_PEERS_DIR "/handheld_peer.py"), QString::number(port)};
        if (receiveBuffer) args << QString::number(receiveBuffer);
        FProcess.start(QStringLiteral("/usr/bin/python3"), args);
        localPort = quint16(Reply()[QStringLiteral("local_port")].toInt());
    }
    ~THandheld() {
        if (FProcess.state() == QProcess::NotRunning) return;
        FProcess.write("{\"close\": true}\n");
        if (!FProcess.waitForFinished(10000)) {
            FProcess.kill();
            FProcess.waitForFinished(10000);
        }
    }

    QJsonObject Command(const QJsonObject& command) {
        FProcess.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
        return Reply();
    }
    // The frames back to back; the reply's "responses", "pushes" and "frames".
    QJsonObject Send(const QJsonArray& frames) { return Command({{QStringLiteral("send"), frames}}); }
    // The first answer's fields, or {"error": type} for an error reply.
    QJsonObject Ask(const QJsonObject& frame) {
        const QJsonObject reply = Send({frame});
        const QJsonObject response = reply[QStringLiteral("responses")].toArray().at(0).toObject();
        if (response.contains(QStringLiteral("exception")))
            return {{QStringLiteral("error"), response[QStringLiteral("exception")][QStringLiteral("type")]}};
        return response[QStringLiteral("fields")].toObject();
    }
    QJsonArray Pushes(int count, double wait = 20) {
        return Command({{QStringLiteral("pushes"), count},
                        {QStringLiteral("wait"), wait}})[QStringLiteral("pushes")]
            .toArray();
    }
    QJsonObject Quiet(double seconds) { return Command({{QStringLiteral("quiet"), seconds}}); }
    bool LogIn() { return !Ask(TLogin()).contains(QStringLiteral("error")); }

    quint16 localPort = 0;

private:
    QJsonObject Reply() {
        const bool ready = ProcessUntil(
            [this] { return FProcess.canReadLine() || FProcess.state() == QProcess::NotRunning; }, 120000);
        const QByteArray line = FProcess.readLine();
        const QJsonObject reply = QJsonDocument::fromJson(line).object();
        EXPECT_TRUE(ready && !reply.isEmpty() && !reply.contains(QStringLiteral("error")))
            << line.toStdString() << FProcess.readAllStandardError().toStdString();
        return reply;
    }

    QProcess FProcess;
};
