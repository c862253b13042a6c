// The shell starts the host from its program folder and ends it: the edition table, the
// exit request answered either way (with the host's notifications served while it closes),
// a host still starting, a host that ends without an answer, and a host this shell did not
// start.
#include "Global.h"
#include "ShellFixture.h"
#include "SpawnedProcess.h"
#include "TNavMainForm.h"

#include "ipc/Messaging.h"

#include <QLoggingCategory>
#include <QMessageLogContext>
#include <QMutex>

#include <gtest/gtest.h>

#include <csignal>

using namespace omx::platform;

namespace {

WindowHandle HostWindow() {
    return FindWindow(HostMainWindow.Class(), HostMainWindow.Title());
}

// The shell's log lines, kept to see what it handled and when.
QStringList& ShellLog() {
    static QStringList lines;
    return lines;
}

void KeepLog(QtMsgType, const QMessageLogContext& context, const QString& text) {
    if (context.category && QLatin1String(context.category) == QLatin1String("omx.shell")) ShellLog() << text;
}

class ShellHost : public ::testing::Test {
protected:
    void SetUp() override {
        UsePrivateSession();
        TestApp();
        QLoggingCategory::setFilterRules(QStringLiteral("omx.shell.info=true"));
        qInstallMessageHandler(KeepLog);
        ShellLog().clear();
        qputenv("FAKE_HOST_MODE", "agree");
    }
    void TearDown() override {
        qInstallMessageHandler(nullptr);
        // No host of one test may still be around for the next.
        if (const WindowHandle h = HostWindow()) SendMessage(h, WM_SHELL_COMMAND, SC_EXIT, SC_EXIT_LPARAM);
        WaitUntil([] { return HostWindow() == 0; });
    }
    // A shell without update address, in the given folder.
    static std::unique_ptr<TNavMainForm> Shell(const TProgramFolder& folder) {
        return std::make_unique<TNavMainForm>(nullptr, folder.Path(), TUpgradeSettings{});
    }
};

TEST_F(ShellHost, ACopyOfTolvaneStartsTheFirstEditionInItsFolder) {
    const struct {
        QStringList present;
        QString started;
    } cases[] = {
        {{QStringLiteral("OmbrixMott")}, QStringLiteral("OmbrixMott")},
        {{QStringLiteral("OmbrixKren"), QStringLiteral("Ombrix")}, QStringLiteral("Ombrix")},
        {{QStringLiteral("OmbrixBrae"), QStringLiteral("OmbrixKren")}, QStringLiteral("OmbrixKren")},
    };
    for (const auto& c : cases) {
        TProgramFolder folder(c.present);
        ASSERT_TRUE(folder.Add(QStringLiteral(TOLVANE), QStringLiteral("Tolvane")));
        SpawnedProcess shell(folder.File(QStringLiteral("Tolvane")), {});
        ASSERT_TRUE(WaitUntil([&] { return HostWindow() != 0; })) << shell.Output().toStdString();
        const QStringList log = folder.HostLog();
        ASSERT_EQ(log.size(), 1) << log.join(u'|').toStdString();
        EXPECT_TRUE(log[0].startsWith(QStringLiteral("started ") + c.started + u' ')) << log[0].toStdString();
        SendMessage(HostWindow(), WM_SHELL_COMMAND, SC_EXIT, SC_EXIT_LPARAM);
        ASSERT_TRUE(WaitUntil([] { return HostWindow() == 0; }));
        shell.Kill9();
    }
}

TEST_F(ShellHost, NoEditionInTheFolderStartsNothing) {
    TProgramFolder folder;
    auto shell = Shell(folder);
    shell->StartHost();
    EXPECT_EQ(shell->HostProcess(), nullptr);
}

TEST_F(ShellHost, ExitAnsweredTwoEndsTheShellAndLeavesTheHostToEndItself) {
    TProgramFolder folder({QStringLiteral("Ombrix")});
    auto shell = Shell(folder);
    TCloseWatch closed(shell.get());
    ASSERT_TRUE(WaitUntil([&] { return shell->DeferredStartDone() && HostWindow() != 0; }));
    ChildProcess* host = shell->HostProcess();
    ASSERT_NE(host, nullptr);
    // A second start while the host's window exists does nothing.
    shell->StartHost();
    EXPECT_EQ(shell->HostProcess(), host);

    shell->ExitMiClick();
    EXPECT_EQ(closed.closes, 1);
    // The host's notifications were handled while the shell waited for its answer.
    const QStringList log = ShellLog();
    const qsizetype two = log.indexOf(QStringLiteral("notify 2 0"));
    const qsizetype five = log.indexOf(QStringLiteral("notify 5 0"));
    EXPECT_GE(two, 0) << log.join(u'|').toStdString();
    EXPECT_GT(five, two);
    // It ends by itself, with its own exit code, not by a signal.
    ASSERT_TRUE(host->WaitForExit(15000));
    EXPECT_EQ(host->ExitStatus(), 0);
    EXPECT_EQ(folder.Count(QStringLiteral("exit-request")), 1);
}

TEST_F(ShellHost, ExitAnsweredZeroLeavesBothRunning) {
    qputenv("FAKE_HOST_MODE", "refuse");
    TProgramFolder folder({QStringLiteral("Ombrix")});
    auto shell = Shell(folder);
    TCloseWatch closed(shell.get());
    ASSERT_TRUE(WaitUntil([] { return HostWindow() != 0; }));
    shell->ExitMiClick();
    EXPECT_EQ(closed.closes, 0);
    EXPECT_EQ(folder.Count(QStringLiteral("exit-request")), 1);
    EXPECT_TRUE(shell->HostProcess()->IsRunning());
    EXPECT_NE(HostWindow(), 0u);
    shell->HostProcess()->Kill();
    shell->HostProcess()->WaitForExit(15000);
}

// A host gone within the exchange, as when one signal reaches both programs, cannot refuse.
TEST_F(ShellHost, AHostThatEndsWithoutAnAnswerEndsTheShell) {
    qputenv("FAKE_HOST_MODE", "vanish");
    TProgramFolder folder({QStringLiteral("Ombrix")});
    auto shell = Shell(folder);
    TCloseWatch closed(shell.get());
    ASSERT_TRUE(WaitUntil([&] { return shell->DeferredStartDone() && HostWindow() != 0; }));
    shell->ExitMiClick();
    EXPECT_EQ(closed.closes, 1);
    EXPECT_EQ(folder.Count(QStringLiteral("exit-request")), 1);
    EXPECT_TRUE(ShellLog().contains(QStringLiteral("exit: the host went without an answer")))
        << ShellLog().join(u'|').toStdString();
    EXPECT_FALSE(shell->HostProcess()->IsRunning());
}

TEST_F(ShellHost, AHostStillStartingIsKilledAndNotStartedTwice) {
    qputenv("FAKE_HOST_MODE", "starting");
    TProgramFolder folder({QStringLiteral("Ombrix")});
    auto shell = Shell(folder);
    TCloseWatch closed(shell.get());
    ASSERT_TRUE(WaitUntil([&] { return folder.Count(QStringLiteral("started")) == 1; }));
    ChildProcess* host = shell->HostProcess();
    ASSERT_NE(host, nullptr);
    // No window yet, but ours still runs: nothing new starts.
    shell->StartHost();
    EXPECT_EQ(shell->HostProcess(), host);
    EXPECT_TRUE(host->IsRunning());

    shell->ExitMiClick();
    EXPECT_EQ(closed.closes, 1);
    ASSERT_TRUE(host->WaitForExit(15000));
    EXPECT_EQ(host->ExitStatus(), 128 + SIGKILL);
    EXPECT_EQ(folder.Count(QStringLiteral("started")), 1);
}

TEST_F(ShellHost, AHostTheShellDidNotStartIsNeverKilled) {
    for (const char* mode : {"refuse", "starting"}) {
        qputenv("FAKE_HOST_MODE", mode);
        TProgramFolder folder({QStringLiteral("Ombrix")});
        QString error;
        auto foreign = ChildProcess::Start(folder.File(QStringLiteral("Ombrix")), {}, folder.Path(), &error);
        ASSERT_TRUE(foreign) << error.toStdString();
        const bool refuse = QByteArray(mode) == "refuse";
        if (refuse) {
            ASSERT_TRUE(WaitUntil([] { return HostWindow() != 0; }));
        }
        ASSERT_TRUE(WaitUntil([&] { return folder.Count(QStringLiteral("started")) == 1; }));
        auto shell = Shell(folder);
        TCloseWatch closed(shell.get());
        ASSERT_TRUE(WaitUntil([&] { return shell->DeferredStartDone(); }));
        if (refuse) {
            EXPECT_EQ(shell->HostProcess(), nullptr) << mode;
        }
        shell->ExitMiClick();
        EXPECT_FALSE(foreign->WaitForExit(500)) << mode << ": the foreign host ended";
        if (refuse) {
            EXPECT_EQ(closed.closes, 0) << mode;
        } else {
            // With no host window the shell ends; only a host of its own would be stopped.
            EXPECT_EQ(closed.closes, 1) << mode;
            if (ChildProcess* own = shell->HostProcess()) own->WaitForExit(15000);
        }
        foreign->Kill();
        foreign->WaitForExit(15000);
    }
}

} // namespace
