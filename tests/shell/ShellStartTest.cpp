// Tolvane as the single instance: a second start signals the running shell and ends, and
// the host's messages reach the running shell.
#include "IpcPeerMessages.h"
#include "ShellMessages.h"
#include "ShellProcess.h"
#include "SpawnedProcess.h"

#include "ipc/Guard.h"
#include "ipc/Messaging.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace omx::platform;

namespace {

class ShellStart : public ::testing::Test {
protected:
    // One private session for this test run; each test ends its shells before the next.
    void SetUp() override { SetUpShellSession(); }
};

TEST_F(ShellStart, SecondStartSignalsTheRunningShellAndEnds) {
    SpawnedProcess first(Tolvane(), {});
    const WindowHandle shell = WaitForShellWindow();
    ASSERT_NE(shell, 0u) << first.Output().toStdString();
    EXPECT_EQ(ProbeGuard(QString::fromUtf16(WM_PALLWORK_OMX)), GuardProbe::Held);
    EXPECT_FALSE(IsWindowVisible(shell)); // never shown

    // Each further start brings one reaction of the running shell and ends with 0.
    const QString reaction = QStringLiteral("second start");
    for (int i = 1; i <= 2; ++i) {
        SpawnedProcess second(Tolvane(), {});
        int code = -1;
        ASSERT_TRUE(second.Finish(&code));
        EXPECT_EQ(code, 0) << second.Output().toStdString();
        EXPECT_FALSE(second.Output().contains(reaction));
        EXPECT_TRUE(first.WaitFor(reaction, i)) << first.Output().toStdString();
        EXPECT_EQ(WaitForShellWindow(), shell); // the running shell stays the one found
    }

    // Killed, the shell leaves neither guard nor window behind, and a new shell starts.
    first.Kill9();
    EXPECT_EQ(ProbeGuard(QString::fromUtf16(WM_PALLWORK_OMX)), GuardProbe::Absent);
    EXPECT_FALSE(IsWindow(shell));
    SpawnedProcess next(Tolvane(), {});
    const WindowHandle again = WaitForShellWindow();
    EXPECT_NE(again, 0u);
    EXPECT_NE(again, shell);
}

TEST_F(ShellStart, HostMessagesReachTheRunningShell) {
    // Without a shell every pair is -1 and nothing else happens.
    const int pairs[][2] = {{1, 0}, {2, 1}, {2, 0}, {3, 1}, {3, 0}, {5, 0}};
    for (const auto& p : pairs)
        EXPECT_EQ(SendToShell(int(WM_SHELL_NOTIFY), p[0], p[1]), -1);

    SpawnedProcess shell(Tolvane(), {});
    ASSERT_NE(WaitForShellWindow(), 0u) << shell.Output().toStdString();
    for (const auto& p : pairs)
        EXPECT_EQ(SendToShell(int(WM_SHELL_NOTIFY), p[0], p[1]), 0);
    // The shell handled them before answering, in the order sent.
    EXPECT_TRUE(shell.WaitFor(QStringLiteral("notify"), 6));
    const QString out = shell.Output();
    qsizetype at = 0;
    for (const auto& p : pairs) {
        at = out.indexOf(QStringLiteral("notify %1 %2").arg(p[0]).arg(p[1]), at);
        EXPECT_GE(at, 0) << p[0] << "," << p[1] << "\n" << out.toStdString();
        if (at < 0) break;
        ++at;
    }
}

TEST_F(ShellStart, AShellThatDoesNotAnswerHoldsTheHostOnlyBriefly) {
    // A stand-in for a hung shell: its window procedure sleeps 3 s.
    SpawnedProcess hung(QStringLiteral(IPC_PEER),
                        {QStringLiteral("window"), ShellMainWindow.Class(), ShellMainWindow.Title()});
    ASSERT_TRUE(hung.ReadLine().startsWith(QStringLiteral("ready ")));
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(SendToShellWithin(int(ipcpeer::Slow), 3000, 0, 200), 0);
    EXPECT_LT(t.elapsed(), 2500);
}

} // namespace
