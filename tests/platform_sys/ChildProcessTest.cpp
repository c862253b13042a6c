// Children held by a pidfd: started in their folder, reaped when they end, killed only while
// they are the process we started.
#include "sys/ChildProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

using omx::platform::ChildProcess;

namespace {

// One application serves every test and is built on the first call. QCoreApplication keeps
// references to argc and argv, so these are static and live as long as it does.
QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "platform_sys_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. The result may
// therefore be null, and callers must check it before use.
std::unique_ptr<ChildProcess> Shell(const QString& script, const QString& dir = QString()) {
    QString error;
    auto child = ChildProcess::Start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, dir, &error);
    EXPECT_TRUE(child) << error.toStdString();
    return child;
}

TEST(ChildProcess, RunsInItsFolderAndIsReapedWithItsStatus) {
    App();
    QTemporaryDir dir;
    // The relative name "where" lands in the temporary folder only if the child was really started
    // there.
    auto child = Shell(QStringLiteral("pwd > where; exit 3"), dir.path());
    ASSERT_TRUE(child);
    // An exit status is never negative, so -1 means that the signal has not come yet.
    int finished = -1;
    QObject::connect(child.get(), &ChildProcess::Finished, [&](int status) { finished = status; });
    // Reaped by the event loop, without anyone asking.
    QElapsedTimer t;
    t.start();
    while (finished < 0 && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    EXPECT_EQ(finished, 3);
    EXPECT_FALSE(child->IsRunning());
    EXPECT_EQ(child->ExitStatus(), 3);
    QFile where(dir.filePath(QStringLiteral("where")));
    ASSERT_TRUE(where.open(QIODevice::ReadOnly));
    // canonicalPath resolves symbolic links in the temporary path, and trimmed takes off the
    // newline that pwd adds.
    EXPECT_EQ(QString::fromLocal8Bit(where.readAll()).trimmed(), QDir(dir.path()).canonicalPath());
}

TEST(ChildProcess, KillEndsARunningChildAndNothingElse) {
    App();
    // With exec, sleep takes over the shell's process, so the kill hits sleep itself and leaves no
    // grandchild running for a minute.
    auto child = Shell(QStringLiteral("exec sleep 60"));
    ASSERT_TRUE(child);
    EXPECT_TRUE(child->IsRunning());
    EXPECT_TRUE(child->Kill());
    ASSERT_TRUE(child->WaitForExit(10000));
    // Death by a signal is reported as 128 plus its number, as shells do: 128 + 9 = 137 for
    // SIGKILL.
    EXPECT_EQ(child->ExitStatus(), 128 + SIGKILL);
    // Once reaped, its pid may belong to anyone: no signal goes out any more.
    EXPECT_FALSE(child->Kill());
    EXPECT_FALSE(child->IsRunning());
}

TEST(ChildProcess, AChildThatEndedIsNotKilled) {
    App();
    auto child = Shell(QStringLiteral("exit 0"));
    ASSERT_TRUE(child);
    // Waiting first settles the outcome, since a Kill sent at once could still find the shell
    // running.
    ASSERT_TRUE(child->WaitForExit(10000));
    EXPECT_EQ(child->ExitStatus(), 0);
    EXPECT_FALSE(child->Kill());
}

TEST(ChildProcess, StartsWithDefaultSignalsWhateverTheParentIgnores) {
    App();
    // The parent ignores SIGPIPE (as the programs do); a child must not inherit that.
    const auto old = std::signal(SIGPIPE, SIG_IGN);
    // The shell sends SIGPIPE to itself. An ignored signal stays ignored across exec, so an
    // inherited setting would let it reach "exit 0" and the status would be 0.
    auto child = Shell(QStringLiteral("kill -PIPE $$; exit 0"));
    // Put back at once, so the other tests in this process keep their own handling.
    std::signal(SIGPIPE, old);
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->WaitForExit(10000));
    EXPECT_EQ(child->ExitStatus(), 128 + SIGPIPE);
}

TEST(ChildProcess, AMissingProgramIsReported) {
    App();
    QTemporaryDir dir;
    QString error;
    // The temporary folder is new and empty, so the program cannot exist.
    EXPECT_FALSE(ChildProcess::Start(dir.filePath(QStringLiteral("nothing")), {}, dir.path(), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(omx::platform::StartDetached(dir.filePath(QStringLiteral("nothing")), dir.path(), &error));
}

TEST(ChildProcess, ADetachedProgramRunsInItsOwnSession) {
    App();
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("run"));
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The pid file is moved into place last, so once it appears both files are complete.
    f.write("#!/bin/sh\nps -o sid= -p $$ > sid.tmp; echo $$ > pid.tmp; mv sid.tmp sid; mv pid.tmp pid\n");
    // Closed before the start, because Linux refuses to execute a file that is still open for
    // writing.
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QString error;
    ASSERT_TRUE(omx::platform::StartDetached(script, dir.path(), &error)) << error.toStdString();
    QElapsedTimer t;
    t.start();
    // StartDetached hands back no child to wait for, so the test polls for the file, for ten
    // seconds at most.
    while (!QFile::exists(dir.filePath(QStringLiteral("pid"))) && t.elapsed() < 10000)
        QThread::msleep(20);
    QFile sid(dir.filePath(QStringLiteral("sid")));
    QFile pid(dir.filePath(QStringLiteral("pid")));
    ASSERT_TRUE(sid.open(QIODevice::ReadOnly) && pid.open(QIODevice::ReadOnly));
    // A session's id is the pid of its leader, so equal numbers prove the point. ps may pad its
    // number with blanks, hence the trimming.
    EXPECT_EQ(sid.readAll().trimmed(), pid.readAll().trimmed()); // a session leader
}

} // namespace
