// The start-up against the session's real guard and window registry, in a private session.
#include "Global.h"
#include "HostStartup.h"
#include "ModalDriver.h"
#include "PortCheck.h"
#include "TRoomMainForm.h"
#include "TSysConfig.h"
#include "ipc/Guard.h"
#include "ipc/Messaging.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

class HostGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        // The settings are global and outlive a run, so they are cleared both before and after
        // each test.
        SetSysConfig(nullptr);
        UsePrivateSession();
        // The host expects the folder with its trailing slash, as appDir.path() does not supply
        // one.
        options.appDir = appDir.path() + u'/';
        options.platform = RealHostPlatform();
        QFile sysBin(appDir.filePath(QStringLiteral("Sys.bin")));
        ASSERT_TRUE(sysBin.open(QIODevice::WriteOnly));
        // With this file in place the first-run dialog does not come up, which leaves the refusal
        // as the only box to answer.
        sysBin.write(R"(<omx3 title="" roomIp="10.0.0.4" marginRight="0" marginBottom="0"/>)");
    }
    void TearDown() override { SetSysConfig(nullptr); }

    TSystemPickedPorts ports;
    QTemporaryDir appDir;
    THostOptions options;
};

} // namespace

TEST_F(HostGuardTest, NoShellInTheSessionMeansRefusal) {
    TModalDriver driver;
    driver.Expect(TModalDriver::Ok);
    EXPECT_EQ(RunHost(TestApp(), options), 0);
    EXPECT_EQ(driver.seen, QStringList{QStringLiteral("RefusalBox")});
    EXPECT_FALSE(omx::platform::FindWindow(QString(), HostMainWindow.Title()));
}

TEST_F(HostGuardTest, UnderTheShellsGuardTheMainWindowIsFoundAndSwallowsTheRegisteredMessage) {
    // Taken before RunHost, which otherwise refuses, and held until the test's scope ends.
    omx::platform::Guard shell;
    ASSERT_EQ(shell.Take(QString::fromUtf16(WM_PALLWORK_OMX)), omx::platform::Guard::Result::Taken);
    TModalDriver driver;
    omx::platform::WindowHandle found = 0;
    bool sent = false;
    // Starts at -1 so that the 0 expected below can only come from the window's reply.
    omx::platform::LResult answer = -1;
    // RunHost blocks until the main window closes, so the checks on the live window run from a
    // timer inside its loop.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!RoomMainForm || !RoomMainForm->isVisible()) return;
        poll.stop();
        // As the shell's bar finds it: class and caption together.
        found = omx::platform::FindWindow(HostMainWindow.Class(), HostMainWindow.Title());
        answer = omx::platform::SendMessage(found, RegisteredMessageId, 0, 0, &sent);
        RoomMainForm->close();
    });
    poll.start();
    EXPECT_EQ(RunHost(TestApp(), options), 0);
    EXPECT_EQ(driver.unexpected, 0);
    // Registered messages lie in 0xC000 to 0xFFFF; an id still at 0 would mean that the
    // registration failed.
    EXPECT_GE(RegisteredMessageId, 0xC000u);
    EXPECT_NE(found, 0u);
    EXPECT_TRUE(sent);
    EXPECT_EQ(answer, 0);
    // Gone with the window.
    EXPECT_FALSE(omx::platform::FindWindow(QString(), HostMainWindow.Title()));
}
