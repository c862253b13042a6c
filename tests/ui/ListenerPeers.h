// Listening student devices from outside the process (tests/peers/push_listener.py): they
// connect to the device server, report their local ports so that the test can bind them to
// students, then record every push until the server closes them.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <vector>

class TListenerPeers {
public:
    // Starts count devices against port; each listens for at most waitSeconds.
    TListenerPeers(quint16 port, int count, int waitSeconds) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PYTHONPATH"), QStringLiteral(OMX_PYTHON_PROTO_DIR));
        FProcess.setProcessEnvironment(env);
        FProcess.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral(OMX_TEST_PEERS_DIR "/push_listener.py"), QString::number(port),
                        QString::number(count), QString::number(waitSeconds)});
    }
    ~TListenerPeers() {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(10000);
        }
    }

    // The devices' local ports, once all have connected; empty when they did not.
    std::vector<quint16> Ports() {
        for (int i = 0; i < 600 && !FProcess.canReadLine(); ++i)
            if (!FProcess.waitForReadyRead(100) && FProcess.state() == QProcess::NotRunning) break;
        const QByteArray line = FProcess.readLine().trimmed();
        std::vector<quint16> ports;
        if (!line.startsWith("ports ")) {
            ADD_FAILURE() << "no ports line: " << line.toStdString()
                          << FProcess.readAllStandardError().toStdString();
            return ports;
        }
        for (const QByteArray& p : line.mid(6).split(' '))
            ports.push_back(quint16(p.toUInt()));
        return ports;
    }

    // The report: {"devices": [{"pushes": [cmd...], "countersInOrder", "closed"}...]}.
    QJsonObject Report() {
        // A run that already ended (seen while the caller's event loop ran) counts as finished.
        EXPECT_TRUE(FProcess.state() == QProcess::NotRunning || FProcess.waitForFinished(180000));
        const QByteArray out = FProcess.readAllStandardOutput();
        EXPECT_EQ(FProcess.exitCode(), 0)
            << out.toStdString() << FProcess.readAllStandardError().toStdString();
        return QJsonDocument::fromJson(out.trimmed()).object();
    }

private:
    QProcess FProcess;
};
