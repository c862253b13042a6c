// The shell's commands from outside the host, as the shell sends them: this program stands in
// for the shell (its guard, its main window) and drives a host process on the real IPC. The
// poll is answered before, during and while the end-of-class question is up; the exit request
// is refused on No, and on Yes ends the lesson (devices closed, workbooks written), tells the
// waiting shell (5, 0) and answers 2 before the host ends with 0.
#include "ControllerFixture.h"
#include "ListenerPeers.h"
#include "SharedNames.h"
#include "StandInHost.h"
#include "TestSession.h"
#include "Waits.h"

#include "ipc/AddressableWindow.h"
#include "ipc/Guard.h"
#include "ipc/Messaging.h"

#include <QJsonArray>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace omx::platform;

namespace {

class ShellStandIn : public ::testing::Test {
protected:
    void SetUp() override {
        UsePrivateSession();
        TestApp();
        ASSERT_EQ(FGuard.Take(QString::fromUtf16(WM_PALLWORK_OMX)), Guard::Result::Taken);
        appDir = FDir.path() + u'/';
        WriteSysBin(appDir);
        StartStandInHost(host, appDir);
        ASSERT_TRUE(host.waitForStarted(30000));
        ASSERT_TRUE(ProcessUntil(
            [this] { return (window = FindWindow(HostMainWindow.Class(), HostMainWindow.Title())) != 0; },
            60000))
            << "the host's main window never came";
    }
    void TearDown() override {
        if (host.state() != QProcess::NotRunning) {
            host.kill();
            host.waitForFinished(10000);
        }
    }

    // The host's next line on stdout, waiting up to a minute while this side serves its window.
    QString HostSays() {
        ProcessUntil([this] { return host.canReadLine() || host.state() == QProcess::NotRunning; }, 60000);
        return QString::fromUtf8(host.readLine()).trimmed();
    }
    void Tell(const char* line) { host.write(QByteArray(line) + '\n'); }

    LResult Poll() {
        LResult result = -1;
        // The shell waits 100 ms; a sanitized host may need longer, the answer is what counts.
        EXPECT_TRUE(SendMessageTimeout(window, WM_SHELL_COMMAND, SC_POLL, 0, 20000, &result));
        return result;
    }

    // The exit request from a thread of its own, as the shell's menu sends it and waits; this
    // thread meanwhile serves the stand-in's window.
    struct TExit {
        std::atomic<bool> answered = false;
        LResult result = -1;
        std::thread thread;
    };
    void SendExit(TExit& exit) {
        exit.thread = std::thread([this, &exit] {
            exit.result = SendMessage(window, WM_SHELL_COMMAND, SC_EXIT, SC_EXIT_LPARAM);
            exit.answered = true;
        });
    }

    QTemporaryDir FDir;
    Guard FGuard;
    QString appDir;
    QProcess host;
    WindowHandle window = 0;
};

TEST_F(ShellStandIn, ExitWithoutACourseClosesAtOnce) {
    QStringList notices;
    AddressableWindow shell(ShellMainWindow.Class(), ShellMainWindow.Title(),
                            [&](unsigned message, WParam w, LParam l) -> LResult {
                                if (message == WM_SHELL_NOTIFY)
                                    notices << QStringLiteral("%1,%2").arg(w).arg(l);
                                return 1;
                            });
    EXPECT_EQ(Poll(), 0);
    TExit exit;
    SendExit(exit);
    ASSERT_TRUE(ProcessUntil([&] { return exit.answered.load(); }, 60000));
    exit.thread.join();
    EXPECT_EQ(exit.result, 2);
    ASSERT_TRUE(host.waitForFinished(60000));
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0);
    EXPECT_FALSE(notices.contains(QStringLiteral("5,0"))) << "no lesson was ended";
}

TEST_F(ShellStandIn, ExitDuringALessonAsksAndEndsItOnYes) {
    std::atomic<bool>* exitAnswered = nullptr;
    QStringList notices;
    QStringList noticesBeforeTheAnswer;
    AddressableWindow shell(ShellMainWindow.Class(), ShellMainWindow.Title(),
                            [&](unsigned message, WParam w, LParam l) -> LResult {
                                if (message != WM_SHELL_NOTIFY) return 0;
                                notices << QStringLiteral("%1,%2").arg(w).arg(l);
                                if (exitAnswered && !*exitAnswered) noticesBeforeTheAnswer << notices.back();
                                return 1;
                            });
    EXPECT_EQ(Poll(), 0);
    Tell("begin");
    const QString port = HostSays();
    ASSERT_TRUE(port.startsWith(u"port ")) << port.toStdString();
    EXPECT_TRUE(ProcessUntil([&] { return notices.contains(QStringLiteral("2,1")); }, 30000));
    EXPECT_EQ(Poll(), 1);
    TListenerPeers devices(quint16(port.mid(5).toUInt()), 2, 120);
    ASSERT_EQ(devices.Ports().size(), 2u);

    // No: the host stays, and so does the lesson.
    {
        TExit exit;
        SendExit(exit);
        EXPECT_EQ(HostSays(), QStringLiteral("modal OverForm"));
        EXPECT_EQ(Poll(), 1) << "answered from inside the question's loop";
        Tell("click SaveBtn");
        ASSERT_TRUE(ProcessUntil([&] { return exit.answered.load(); }, 60000));
        exit.thread.join();
        EXPECT_EQ(exit.result, 0);
    }
    EXPECT_EQ(host.state(), QProcess::Running);
    EXPECT_EQ(Poll(), 1);

    // Yes: the lesson ends while the shell waits, then the host.
    TExit exit;
    exitAnswered = &exit.answered;
    SendExit(exit);
    EXPECT_EQ(HostSays(), QStringLiteral("modal OverForm"));
    Tell("click CloseBtn");
    ASSERT_TRUE(ProcessUntil([&] { return exit.answered.load(); }, 60000));
    exit.thread.join();
    EXPECT_EQ(exit.result, 2);
    EXPECT_TRUE(noticesBeforeTheAnswer.contains(QStringLiteral("5,0"))) << notices.join(u' ').toStdString();
    ASSERT_TRUE(host.waitForFinished(60000));
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0);

    const QJsonObject report = devices.Report();
    for (const QJsonValue& device : report[QStringLiteral("devices")].toArray())
        EXPECT_TRUE(device.toObject()[QStringLiteral("closed")].toBool())
            << "the lesson's end closed the device";
    // The course workbook was written with the lesson's sheet.
    QProcess reader;
    reader.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral(
                      "import openpyxl,sys; print(','.join(openpyxl.load_workbook(sys.argv[1]).sheetnames))"),
                  appDir + QStringLiteral("course/Subject.xlsx")});
    ASSERT_TRUE(reader.waitForFinished(60000));
    EXPECT_EQ(QString::fromUtf8(reader.readAllStandardOutput()).trimmed(), QStringLiteral("课程,课时1"))
        << reader.readAllStandardError().toStdString();
}

} // namespace
