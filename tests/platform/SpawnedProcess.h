// A test peer started with posix_spawn, its stdout and stderr read line by line through a
// pipe. (QProcess would do, but its vfork start blinds ThreadSanitizer in the parent.)
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Starts a child with stdout and stderr joined in one pipe and lets a test read that output, await
// the child's end or kill it. Reading goes through Fill, which appends what it gets to two
// buffers: ReadLine uses up one, while WaitFor and Output look at the other, which keeps
// everything. Nothing is read in the background, so output moves only while a method waits. The
// object owns the child and the read end; a child not reaped by Finish or Kill9 is killed by the
// destructor.
extern char** environ;

class SpawnedProcess {
public:
    SpawnedProcess(const QString& program, const QStringList& args) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // dup2 clears close-on-exec on the copies, so the child keeps the pipe as 1 and 2 only,
        // while O_CLOEXEC drops the originals.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        // argv only points into these arrays, so they have to live until the spawn is done.
        std::vector<QByteArray> store{QFile::encodeName(program)};
        for (const QString& a : args)
            store.push_back(a.toUtf8());
        std::vector<char*> argv;
        for (QByteArray& s : store)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), environ) != 0) FPid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        FOut = fds[0];
    }
    ~SpawnedProcess() {
        if (FPid > 0 && !FFinished) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
        if (FOut >= 0) ::close(FOut);
    }
    SpawnedProcess(const SpawnedProcess&) = delete;
    SpawnedProcess& operator=(const SpawnedProcess&) = delete;

    // The next line of output, or empty when none came in time.
    QString ReadLine(int timeoutMs = 10000) {
        QElapsedTimer t;
        t.start();
        for (;;) {
            const qsizetype nl = FBuffer.indexOf('\n');
            if (nl >= 0) {
                const QByteArray line = FBuffer.left(nl);
                FBuffer.remove(0, nl + 1);
                return QString::fromUtf8(line).trimmed();
            }
            const int left = timeoutMs - int(t.elapsed());
            if (left <= 0 || !Fill(left)) return {};
        }
    }
    // Waits until `count` occurrences of `text` were written.
    bool WaitFor(const QString& text, int count, int timeoutMs = 10000) {
        QElapsedTimer t;
        t.start();
        for (;;) {
            // Counts over all output so far, including lines ReadLine has already taken.
            if (QString::fromUtf8(FAll).count(text) >= count) return true;
            const int left = timeoutMs - int(t.elapsed());
            if (left <= 0 || !Fill(left)) return false;
        }
    }
    bool Finish(int* exitCode, int timeoutMs = 10000) {
        QElapsedTimer t;
        t.start();
        for (;;) {
            int status = 0;
            const pid_t r = ::waitpid(FPid, &status, WNOHANG);
            if (r == FPid) {
                FFinished = true;
                *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                // What the child wrote just before it ended may still be in the pipe.
                while (Fill(50)) {
                }
                return true;
            }
            if (r < 0 || t.elapsed() > timeoutMs) return false;
            // Keeps emptying the pipe: a child blocked on a full one would not get to its exit.
            Fill(20);
        }
    }
    void Kill9() {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
        FFinished = true;
    }
    QString Output() const { return QString::fromUtf8(FAll); }
    pid_t Pid() const { return FPid; }

private:
    // False stands for a time-out, end of file and a read error alike, so callers give up early
    // once the output has ended.
    bool Fill(int timeoutMs) {
        pollfd p{FOut, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        char buf[4096];
        const ssize_t n = ::read(FOut, buf, sizeof buf);
        if (n <= 0) return false;
        FBuffer.append(buf, n);
        FAll.append(buf, n);
        return true;
    }

    pid_t FPid = -1;
    int FOut = -1;
    bool FFinished = false;
    QByteArray FBuffer;
    QByteArray FAll;
};
