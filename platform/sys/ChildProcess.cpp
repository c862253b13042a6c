#include "ChildProcess.h"

#include "SysLog.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// glibc 2.36 declares these without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

extern char** environ;

namespace omx::platform {

namespace {

// glibc 2.36 knows pidfds but not yet this id type of waitid.
constexpr idtype_t WaitByPidFd = static_cast<idtype_t>(3);

// One posix_spawn with the child's signal state reset: dispositions we changed (SIGPIPE is
// ignored here) and our blocked signals must not leak into another program.
bool Spawn(const QString& program, const QStringList& args, const QString& workDir, bool newSession,
           pid_t* pid, QString* error) {
    std::vector<QByteArray> store{QFile::encodeName(program)};
    for (const QString& a : args)
        store.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& s : store)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray dir = QFile::encodeName(workDir);
    if (!workDir.isEmpty()) posix_spawn_file_actions_addchdir_np(&actions, dir.constData());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (newSession) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr, flags);
    const int rc = ::posix_spawn(pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        if (error) *error = program + QStringLiteral(": ") + ErrnoText(rc);
        return false;
    }
    return true;
}

} // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(const QString& program, const QStringList& args,
                                                  const QString& workDir, QString* error) {
    pid_t pid = 0;
    if (!Spawn(program, args, workDir, false, &pid, error)) return nullptr;
    // Our own child cannot be reaped by anyone else, so its pid stays ours until we wait for
    // it: the pidfd taken now names exactly this process.
    const int fd = ::pidfd_open(pid, 0);
    if (fd < 0) {
        const int code = errno;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        if (error) *error = QStringLiteral("pidfd_open: ") + ErrnoText(code);
        return nullptr;
    }
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid, fd));
}

ChildProcess::ChildProcess(qint64 pid, int pidFd) : FPid(pid), FPidFd(pidFd) {
    // The pidfd turns readable when the child ends.
    FNotifier = new QSocketNotifier(pidFd, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] { Reap(); });
}

ChildProcess::~ChildProcess() {
    // Nobody listens to a child that is being let go.
    blockSignals(true);
    Reap();
    // Gone before the pidfd closes.
    delete FNotifier;
}

bool ChildProcess::Reap() {
    if (FEnded) return true;
    siginfo_t info{};
    if (::waitid(WaitByPidFd, id_t(FPidFd.Get()), &info, WEXITED | WNOHANG) != 0) {
        // ECHILD: someone reaped it behind our back; it has ended all the same.
        if (errno != ECHILD) return false;
        FExitStatus = -1;
    } else if (info.si_pid == 0) {
        return false; // still running
    } else {
        FExitStatus = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
    }
    FEnded = true;
    FNotifier->setEnabled(false);
    qCDebug(lcSys) << "child" << FPid << "ended with" << FExitStatus;
    Q_EMIT Finished(FExitStatus);
    return true;
}

bool ChildProcess::IsRunning() {
    return !Reap();
}

bool ChildProcess::Kill() {
    if (Reap()) return false;
    // Until it is reaped the pidfd still names this child, even when it has just ended.
    if (::pidfd_send_signal(FPidFd.Get(), SIGKILL, nullptr, 0) != 0) {
        if (errno != ESRCH) qCWarning(lcSys) << "kill" << FPid << ":" << ErrnoText(errno);
        return false;
    }
    return true;
}

bool ChildProcess::WaitForExit(int timeoutMs) {
    pollfd p{FPidFd.Get(), POLLIN, 0};
    if (!FEnded) {
        int rc;
        do {
            rc = ::poll(&p, 1, timeoutMs);
        } while (rc < 0 && errno == EINTR);
    }
    return Reap();
}

bool StartDetached(const QString& program, const QString& workDir, QString* error) {
    pid_t pid = 0;
    return Spawn(program, {}, workDir, true, &pid, error);
}

} // namespace omx::platform
