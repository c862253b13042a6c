// Programs started by this one. A child is held by a pidfd from the moment it exists, so a
// signal can never reach another process that later got the same pid, and it is reaped as
// soon as it ends, on the thread that started it.
#pragma once

#include "posix/Fd.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QSocketNotifier;

namespace omx::platform {

class ChildProcess : public QObject {
    Q_OBJECT

public:
    // Starts `program` (a path) with `args` in the folder `workDir`; the child inherits the
    // environment and the standard streams. Null, with the reason in *error, when it cannot
    // be started. The object must live on a thread with an event loop to be reaped early;
    // IsRunning and WaitForExit reap it too.
    static std::unique_ptr<ChildProcess> Start(const QString& program, const QStringList& args,
                                               const QString& workDir, QString* error);
    // Leaves the child running: a host that outlives the shell keeps running.
    ~ChildProcess() override;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    qint64 Pid() const { return FPid; }
    bool IsRunning();
    // SIGKILL through the pidfd. False when the child has already ended (nothing is sent).
    bool Kill();
    // Waits up to timeoutMs for the child to end; true when it has ended.
    bool WaitForExit(int timeoutMs);
    // The exit status of an ended child: its exit code, or 128 + the signal that ended it.
    int ExitStatus() const { return FExitStatus; }

Q_SIGNALS:
    void Finished(int exitStatus);

private:
    ChildProcess(qint64 pid, int pidFd);
    // Collects the child's status when it has ended; true when it has.
    bool Reap();

    qint64 FPid = 0;
    Fd FPidFd; // names exactly our child until it is reaped
    bool FEnded = false;
    int FExitStatus = -1;
    QSocketNotifier* FNotifier = nullptr;
};

// Starts `program` in its own session, not waited for: it is meant to outlive this process
// (an installer that replaces the programs). False, with the reason in *error, on failure.
bool StartDetached(const QString& program, const QString& workDir, QString* error);

} // namespace omx::platform
