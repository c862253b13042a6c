#include "HostStartup.h"
#include "FormRegistry.h"
#include "Global.h"
#include "MediaControl.h"
#include "ModalDriver.h"
#include "PortCheck.h"
#include "SharedNames.h"
#include "TDmMain.h"
#include "TDmServer.h"
#include "TDmTeamServer.h"
#include "TRoomMainForm.h"
#include "TSysConfig.h"
#include "TSysConfigForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

namespace {

// The references of the four objects at one moment of the start-up.
struct TSeen {
    bool mainForm = false, dmMain = false, dmServer = false, dmTeamServer = false;
    bool operator==(const TSeen&) const = default;
};
std::ostream& operator<<(std::ostream& out, const TSeen& s) {
    return out << "{main " << s.mainForm << ", dmMain " << s.dmMain << ", dmServer " << s.dmServer
               << ", team " << s.dmTeamServer << "}";
}
TSeen SeenNow() {
    return {RoomMainForm != nullptr, DmMain != nullptr, DmServer != nullptr, DmTeamServer != nullptr};
}

const QByteArray kSysBin =
    R"(<?xml version="1.0"?><omx3 title="" roomIp="10.0.0.4" allowLocal="true" marginRight="0" marginBottom="0" allowHide="false"/>)";

class HostStartupTest : public ::testing::Test {
public:
    void SetUp() override {
        TestApp();
        SetSysConfig(nullptr);
        RegisteredMessageId = 0;
        // The main window registers itself with the session.
        UsePrivateSession();
        udpPort = FreePort(SOCK_DGRAM);
        tcpPort = FreePort(SOCK_STREAM);
        setenv("OMX_PORT_9529", std::to_string(udpPort).c_str(), 1);
        setenv("OMX_PORT_1235", std::to_string(tcpPort).c_str(), 1);
        options.appDir = dir.path() + u'/';
        options.platform.registerMessage = [this](const QString& name) {
            registeredName = name;
            return 0xC123u;
        };
        Guard(TGuardProbe::Held);
        deadline.setInterval(kRunBoundMs);
        QObject::connect(&deadline, &QTimer::timeout, [] { EndOverdueRun(); });
        deadline.start();
    }
    void TearDown() override {
        SetSysConfig(nullptr);
        unsetenv("OMX_PORT_9529");
        unsetenv("OMX_PORT_1235");
    }

    void Guard(TGuardProbe state) {
        options.platform.probeGuard = [this, state](const QString& name, QString* error) {
            probedName = name;
            if (state == TGuardProbe::Error) *error = QStringLiteral("no session folder");
            return state;
        };
    }
    void WriteSysBin(const QByteArray& bytes) {
        QFile file(SysBin());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QString SysBin() const { return dir.filePath(QStringLiteral("Sys.bin")); }
    bool PortsFree() const { return PortFree(SOCK_DGRAM, udpPort) && PortFree(SOCK_STREAM, tcpPort); }
    static bool ReceiverRunning() { return MediaControl.AirplayIsRunning && MediaControl.AirplayIsRunning(); }

    // Once the run loop runs with all four objects: records what exists, checks the ports,
    // then closes the main window. Polls, since timers also fire inside the first-run dialog.
    void CloseMainWindowOnceRunning() {
        closer.setInterval(5);
        QObject::connect(&closer, &QTimer::timeout, [this] {
            if (!DmTeamServer || !RoomMainForm || !RoomMainForm->isVisible()) return;
            closer.stop();
            running = SeenNow();
            mainVisible = true;
            portsHeld = !PortFree(SOCK_DGRAM, udpPort) && !PortFree(SOCK_STREAM, tcpPort);
            RoomMainForm->close();
        });
        closer.start();
    }

    // A run that has not ended by then will not: the test fails and ends it, the dialogs up
    // rejected, rather than hang.
    static constexpr int kRunBoundMs = 60000;
    static void EndOverdueRun() {
        ADD_FAILURE() << "the host's run did not end within " << kRunBoundMs << " ms";
        for (int i = 0; i < 10; ++i) {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) break;
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        }
        QCoreApplication::exit(1);
    }

    QTimer closer, deadline;
    QTemporaryDir dir;
    THostOptions options;
    quint16 udpPort = 0, tcpPort = 0;
    QString registeredName, probedName;
    TSeen running;
    bool mainVisible = false, portsHeld = false;
};

} // namespace

TEST_F(HostStartupTest, WithoutTheShellsGuardRefusesAndOpensNothing) {
    for (TGuardProbe state : {TGuardProbe::Absent, TGuardProbe::Error}) {
        Guard(state);
        TModalDriver driver;
        driver.Expect([](QWidget* modal) {
            // Nothing of the host exists while the refusal is up.
            EXPECT_EQ(SeenNow(), TSeen{});
            TModalDriver::Ok(modal);
        });
        EXPECT_EQ(RunHost(TestApp(), options), 0);
        EXPECT_EQ(driver.seen, QStringList{QStringLiteral("RefusalBox")});
        EXPECT_EQ(driver.texts, QStringList{QStringLiteral("本程序只能随Tolvane启动!")});
        EXPECT_EQ(driver.captions, QStringList{QStringLiteral("提醒：禁止独立启动。")});
        EXPECT_EQ(probedName, QStringLiteral("WM_PALLWORK_OMX"));
        EXPECT_EQ(SeenNow(), TSeen{});
        EXPECT_FALSE(SysConfig);
        EXPECT_FALSE(QFile::exists(SysBin())); // neither read nor created: no first-run dialog either
        EXPECT_TRUE(PortsFree());
    }
}

TEST_F(HostStartupTest, WithTheGuardCreatesTheFourInOrderAndRunsUntilTheMainWindowCloses) {
    WriteSysBin(kSysBin);
    TModalDriver driver;
    CloseMainWindowOnceRunning();
    EXPECT_EQ(RunHost(TestApp(), options), 0);
    EXPECT_EQ(driver.unexpected, 0);
    EXPECT_EQ(registeredName, QStringLiteral("WM_PALLWORK_OMX"));
    EXPECT_EQ(RegisteredMessageId, 0xC123u);
    EXPECT_EQ(running, (TSeen{true, true, true, true}));
    EXPECT_TRUE(mainVisible);
    EXPECT_TRUE(portsHeld);
    // After the run every reference is cleared and every port closed.
    EXPECT_EQ(SeenNow(), TSeen{});
    EXPECT_TRUE(PortsFree());
    ASSERT_TRUE(SysConfig);
    EXPECT_EQ(SysConfig->roomIp, QStringLiteral("10.0.0.4"));
}

// The mirroring receiver's threads and media libraries are not what the teacher waits for:
// it starts once the main window is up, and it does start.
TEST_F(HostStartupTest, TheMirroringReceiverStartsAfterTheMainWindowShows) {
    WriteSysBin(kSysBin);
    struct TShowWatch : QObject {
        std::function<bool()> running;
        bool shown = false, receiverAtShow = true;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Show && !shown && watched == RoomMainForm) {
                shown = true;
                receiverAtShow = running();
            }
            return false;
        }
    } watch;
    watch.running = ReceiverRunning;
    TestApp().installEventFilter(&watch);
    bool receiverRan = false;
    closer.setInterval(5);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (!RoomMainForm || !RoomMainForm->isVisible() || !ReceiverRunning()) return;
        closer.stop();
        receiverRan = true;
        RoomMainForm->close();
    });
    closer.start();
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] {
        if (RoomMainForm) RoomMainForm->close(); // the receiver never came: end the run
    });
    giveUp.start(20000);
    TModalDriver driver;
    EXPECT_EQ(RunHost(TestApp(), options), 0);
    TestApp().removeEventFilter(&watch);
    EXPECT_TRUE(watch.shown);
    EXPECT_FALSE(watch.receiverAtShow) << "started before the main window showed";
    EXPECT_TRUE(receiverRan);
    EXPECT_FALSE(ReceiverRunning()) << "stopped with the run";
}

// The module loads and the receiver starts on a thread of their own: a run that ends while
// they do waits for them, and the receiver they started ends with the run.
TEST_F(HostStartupTest, AWindowClosedWhileTheMediaModuleLoadsEndsTheRunWithTheReceiverStopped) {
    WriteSysBin(kSysBin);
    struct TShowWatch : QObject {
        bool shown = false;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Show && !shown && watched == RoomMainForm) {
                shown = true;
                // Queued after the receiver's start: the load is under way when the run ends.
                QTimer::singleShot(0, RoomMainForm, [] { RoomMainForm->close(); });
            }
            return false;
        }
    } watch;
    TestApp().installEventFilter(&watch);
    TModalDriver driver;
    EXPECT_EQ(RunHost(TestApp(), options), 0);
    TestApp().removeEventFilter(&watch);
    EXPECT_EQ(driver.unexpected, 0);
    EXPECT_TRUE(watch.shown);
    EXPECT_FALSE(ReceiverRunning()) << "left running after the run";
    EXPECT_EQ(SeenNow(), TSeen{});
    EXPECT_TRUE(PortsFree());
}

TEST_F(HostStartupTest, FirstRunDialogComesAfterTheMainWindowAndBeforeTheServers) {
    TModalDriver driver;
    TSeen duringDialog;
    bool mainHidden = false;
    driver.Expect([&](QWidget* modal) {
        duringDialog = SeenNow();
        mainHidden = RoomMainForm && !RoomMainForm->isVisible();
        EXPECT_TRUE(PortsFree());
        static_cast<TSysConfigForm*>(modal)->OkBtn->click();
    });
    CloseMainWindowOnceRunning();
    EXPECT_EQ(RunHost(TestApp(), options), 0);
    EXPECT_EQ(duringDialog, (TSeen{true, false, false, false}));
    EXPECT_TRUE(mainHidden); // shown only once all four exist
    EXPECT_EQ(running, (TSeen{true, true, true, true}));
    EXPECT_TRUE(portsHeld);
    EXPECT_TRUE(TSysConfig::LoadFromFile(SysBin()));
}

// The course dialog stays on top: opened inside the settings' modal loop it would lie over the
// dialog that must be answered first. It waits for the settings to return, then 300 ms.
TEST_F(HostStartupTest, FirstRunOpensTheCourseDialogOnlyAfterTheSettingsReturned) {
    TModalDriver driver;
    bool courseDuringSettings = true;
    QElapsedTimer sinceOk;
    driver.Expect([&](QWidget* modal) {
        // Well past the main window's 300 ms, inside the settings' own loop.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 800)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        courseDuringSettings = !StudentForm.isNull();
        sinceOk.start();
        static_cast<TSysConfigForm*>(modal)->OkBtn->click();
    });
    qint64 courseAfter = -1;
    closer.setInterval(5);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        // Not before the settings have returned: closing the main window inside their loop
        // would end the run before it began.
        if (!sinceOk.isValid()) return;
        if (!StudentForm || !StudentForm->isVisible() || !RoomMainForm) return;
        closer.stop();
        courseAfter = sinceOk.elapsed();
        RoomMainForm->close();
    });
    closer.start();
    EXPECT_EQ(RunHost(TestApp(), options), 0);
    EXPECT_FALSE(courseDuringSettings);
    // The main window's timer is a coarse one: Qt may fire it up to 5 % early.
    EXPECT_GE(courseAfter, 300 - 300 / 20);
    EXPECT_EQ(driver.seen, QStringList{QStringLiteral("SysConfigForm")});
    EXPECT_EQ(driver.unexpected, 0);
}

TEST_F(HostStartupTest, RefusedFirstRunEndsWithoutAServerOrAPort) {
    TModalDriver driver;
    driver.Expect(TModalDriver::Click("CancelBtn"));
    EXPECT_EQ(RunHost(TestApp(), options), 0);
    EXPECT_EQ(driver.seen, QStringList{QStringLiteral("SysConfigForm")});
    EXPECT_EQ(SeenNow(), TSeen{});
    EXPECT_FALSE(QFile::exists(SysBin()));
    EXPECT_TRUE(PortsFree());
}

// The shell's exit request over the first start's dialog, or over the notice of a broken file
// before it: the start-up ends as on "取消", with no server and no port, and nothing stays up.
TEST_F(HostStartupTest, ExitRequestedDuringTheFirstRunDialogEndsTheStartAsItsCancel) {
    const struct {
        const char* what;
        QByteArray sysBin; // empty: none, a first start
        int exitCode;
        QStringList seen;
    } cases[] = {
        {"first start", {}, 0, {QStringLiteral("SysConfigForm")}},
        {"broken file", "<omx3", 1, {QStringLiteral("SysBinBrokenBox")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.sysBin.isEmpty()) WriteSysBin(c.sysBin);
        omx::platform::LResult answer = -1;
        TModalDriver driver;
        // The notice closes as its "确定" does; the dialog after it never comes.
        driver.Expect(
            [&](QWidget*) { answer = RoomMainForm->WndProc(WM_SHELL_COMMAND, SC_EXIT, SC_EXIT_LPARAM); });
        EXPECT_EQ(RunHost(TestApp(), options), c.exitCode);
        EXPECT_EQ(answer, SC_EXIT);
        EXPECT_EQ(driver.seen, c.seen);
        EXPECT_EQ(driver.unexpected, 0);
        EXPECT_EQ(SeenNow(), TSeen{});
        EXPECT_TRUE(PortsFree());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        QFile::remove(SysBin());
    }
}

TEST_F(HostStartupTest, StartupErrorsAreShownAndEndNonZero) {
    struct Case {
        const char* what;
        std::function<void(HostStartupTest&)> arrange;
        std::function<QString()> expectedInText;
    };
    omx::platform::Fd blocker;
    const Case cases[] = {
        {"device port in use",
         [&](HostStartupTest& t) {
             t.WriteSysBin(kSysBin);
             blocker = BindAnyAddress(SOCK_DGRAM, t.udpPort);
             ASSERT_TRUE(blocker.Valid());
         },
         [this] { return QString::number(udpPort); }},
        {"program folder that cannot be written",
         [](HostStartupTest& t) {
             const QString file = t.dir.filePath(QStringLiteral("plain-file"));
             QFile(file).open(QIODevice::WriteOnly);
             t.options.appDir = file + u'/';
         },
         [] { return QStringLiteral("plain-file"); }},
    };
    for (const Case& c : cases) {
        SetUp();
        c.arrange(*this);
        TModalDriver driver;
        driver.Expect(TModalDriver::Ok);
        EXPECT_EQ(RunHost(TestApp(), options), 1) << c.what;
        ASSERT_EQ(driver.seen, QStringList{QStringLiteral("StartupErrorBox")}) << c.what;
        EXPECT_TRUE(driver.texts.value(0).contains(c.expectedInText()))
            << c.what << ": " << driver.texts.value(0).toStdString();
        EXPECT_EQ(SeenNow(), TSeen{}) << c.what;
        if (blocker.Valid()) {
            // The group-screen server comes after the device server, so it never opened its port.
            EXPECT_TRUE(PortFree(SOCK_STREAM, tcpPort));
            blocker.Reset();
        }
        TearDown();
    }
}

TEST_F(HostStartupTest, BrokenSettingsFileRefusedIsAFailedStart) {
    WriteSysBin("<omx3");
    TModalDriver driver;
    driver.Expect(TModalDriver::Ok);
    driver.Expect(TModalDriver::Click("CancelBtn"));
    EXPECT_NE(RunHost(TestApp(), options), 0);
    EXPECT_EQ(driver.seen, (QStringList{QStringLiteral("SysBinBrokenBox"), QStringLiteral("SysConfigForm")}));
    EXPECT_TRUE(PortsFree());
}
