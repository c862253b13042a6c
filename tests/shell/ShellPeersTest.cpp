// The running shell against hostile processes of its own user: out of descriptors it rests
// instead of spinning, and answers a second start once descriptors come free; processes that
// flood it with sends and never read the replies are dropped without delaying anyone.
#include "PeerGang.h"
#include "ShellProcess.h"
#include "SpawnedProcess.h"

#include "ipc/Messaging.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

using namespace omx::platform;

namespace {

const QString kReaction = QStringLiteral("second start");

class ShellPeers : public ::testing::Test {
protected:
    void SetUp() override { SetUpShellSession(); }
};

// CPU seconds the process used so far, all its threads together.
double CpuSeconds(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray line = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return -1;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(::sysconf(_SC_CLK_TCK));
}

TEST_F(ShellPeers, OutOfDescriptorsTheShellRestsAndAnswersTheSecondStartOnceTheyComeFree) {
    SpawnedProcess shell(QStringLiteral("/usr/bin/prlimit"), {QStringLiteral("--nofile=256:256"), Tolvane()});
    const WindowHandle h = WaitForShellWindow();
    ASSERT_NE(h, 0u) << shell.Output().toStdString();

    // 300 idle connections from processes that each stay within the bound per process.
    PeerGang idle(EndpointOf(h), 38, 8);
    EXPECT_GE(idle.Connected(), 300);
    ASSERT_TRUE(shell.WaitFor(QStringLiteral("out of descriptors"), 1)) << shell.Output().toStdString();

    SpawnedProcess second(Tolvane(), {});
    int code = -1;
    ASSERT_TRUE(second.Finish(&code)) << shell.Output().toStdString() << second.Output().toStdString();
    EXPECT_EQ(code, 0) << second.Output().toStdString();

    // At the limit the shell waits: near idle, where it used to spin a whole core.
    const double before = CpuSeconds(shell.Pid());
    QElapsedTimer wall;
    wall.start();
    QThread::msleep(2000);
    const double used = CpuSeconds(shell.Pid()) - before;
    EXPECT_LT(used, 0.25 * double(wall.elapsed()) / 1000) << "CPU seconds " << used;
    EXPECT_EQ(shell.Output().count(QStringLiteral("out of descriptors")), 1); // told once
    EXPECT_FALSE(shell.Output().contains(kReaction));                         // waiting in the backlog

    QElapsedTimer freed;
    freed.start();
    idle.Close();
    EXPECT_TRUE(shell.WaitFor(kReaction, 1, 20000)) << shell.Output().toStdString();
    std::printf("second start answered %lld ms after the idle connections began to close\n",
                static_cast<long long>(freed.elapsed()));
}

TEST_F(ShellPeers, PeersThatNeverReadAreDroppedWithoutDelayingTheSecondStart) {
    SpawnedProcess shell(Tolvane(), {});
    const WindowHandle h = WaitForShellWindow();
    ASSERT_NE(h, 0u) << shell.Output().toStdString();

    // 104 connections flood the shell's window with sends and read none of the replies.
    PeerGang flood(EndpointOf(h), 13, 8, h);
    EXPECT_GE(flood.Connected(), 100);
    QElapsedTimer started;
    started.start();
    SpawnedProcess second(Tolvane(), {});
    int code = -1;
    ASSERT_TRUE(second.Finish(&code));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(shell.WaitFor(kReaction, 1, 20000)) << shell.Output().toStdString();
    std::printf("second start answered %lld ms after it began, beside 104 peers that never read\n",
                static_cast<long long>(started.elapsed()));
    EXPECT_TRUE(shell.Output().contains(QStringLiteral("dropped"))) << shell.Output().toStdString();

    // One process holds no more than its share of connections.
    PeerGang greedy(EndpointOf(h), 1, 12);
    EXPECT_TRUE(shell.WaitFor(QStringLiteral("refused more than 8 connections"), 1))
        << shell.Output().toStdString();
    // The shell still answers.
    SpawnedProcess third(Tolvane(), {});
    ASSERT_TRUE(third.Finish(&code));
    EXPECT_TRUE(shell.WaitFor(kReaction, 2, 20000));
}

} // namespace
