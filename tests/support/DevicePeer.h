// tests/peers/device_peer.py as a child process: Debian's python3 with the wire schemas on its
// path, started with its mode ("tcp", "udp", "swarm", "push"), the host's port and a JSON
// script; killed if it still runs when dropped. Its users' CMakeLists define OMX_TEST_PEERS_DIR
// and OMX_PYTHON_PROTO_DIR.
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

class TDevicePeer {
public:
    TDevicePeer(const char* mode, quint16 port, const QJsonObject& script) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PYTHONPATH"), QStringLiteral(OMX_PYTHON_PROTO_DIR));
        FProcess.setProcessEnvironment(env);
        FProcess.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral(OMX_TEST_PEERS_DIR "/device_peer.py"), QString::fromLatin1(mode),
                        QString::number(port),
                        QString::fromUtf8(QJsonDocument(script).toJson(QJsonDocument::Compact))});
    }
    ~TDevicePeer() {
        if (FProcess.state() == QProcess::NotRunning) return;
        FProcess.kill();
        FProcess.waitForFinished(10000);
    }
    TDevicePeer(const TDevicePeer&) = delete;
    TDevicePeer& operator=(const TDevicePeer&) = delete;

    bool Done() const { return FProcess.state() == QProcess::NotRunning; }
    QProcess& Process() { return FProcess; }

    // Waits up to `ms` for the peer's end and gives the report it printed; a peer that hung or
    // failed fails the test, with its output.
    QJsonObject Report(int ms = 240000) {
        const bool finished = Done() || FProcess.waitForFinished(ms);
        const QByteArray out = FProcess.readAllStandardOutput();
        EXPECT_TRUE(finished && FProcess.exitStatus() == QProcess::NormalExit && FProcess.exitCode() == 0)
            << out.toStdString() << FProcess.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(out).object();
    }

private:
    QProcess FProcess;
};

// Runs a script to its end and gives the peer's report.
inline QJsonObject RunDevicePeer(const char* mode, quint16 port, const QJsonObject& script, int ms = 240000) {
    TDevicePeer peer(mode, port, script);
    return peer.Report(ms);
}
