// A program started for a test, with its output collected line by line.
#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

#include <csignal>

class ShellProcess {
public:
    ShellProcess(const QString& program, const QStringList& args = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("omx.shell.info=true"));
        proc_.setProcessEnvironment(env);
        proc_.setProcessChannelMode(QProcess::MergedChannels);
        proc_.start(program, args);
    }
    ~ShellProcess() {
        if (proc_.state() != QProcess::NotRunning) {
            proc_.kill();
            proc_.waitForFinished(5000);
        }
    }
    // Waits until `count` lines containing `text` were written.
    bool WaitForLines(const QString& text, int count, int timeoutMs = 10000) {
        QElapsedTimer t;
        t.start();
        for (;;) {
            output_ += QString::fromUtf8(proc_.readAll());
            if (output_.count(text) >= count) return true;
            const int left = timeoutMs - int(t.elapsed());
            if (left <= 0) return false;
            proc_.waitForReadyRead(qMin(left, 100));
        }
    }
    QString ReadLine(int timeoutMs = 10000) {
        QElapsedTimer t;
        t.start();
        while (!proc_.canReadLine() && t.elapsed() < timeoutMs) proc_.waitForReadyRead(100);
        return QString::fromUtf8(proc_.readLine()).trimmed();
    }
    bool Finish(int* exitCode, int timeoutMs = 10000) {
        if (!proc_.waitForFinished(timeoutMs)) return false;
        output_ += QString::fromUtf8(proc_.readAll());
        *exitCode = proc_.exitStatus() == QProcess::NormalExit ? proc_.exitCode() : -1;
        return true;
    }
    void Kill9() {
        ::kill(pid_t(proc_.processId()), SIGKILL);
        proc_.waitForFinished(5000);
    }
    const QString& Output() const { return output_; }

private:
    QProcess proc_;
    QString output_;
};
