// The host's main window, its controller and the real device server in a private session,
// on free loopback ports and with an application folder of their own, wired as the program
// wires them (WireHost); a fixture passes its fakes through Wire.
#pragma once

#include "ControllerFixture.h"
#include "TestSession.h"

#include "HostWiring.h"
#include "TDmMain.h"
#include "TDmServer.h"
#include "TLessonWindows.h"
#include "TRoomMainForm.h"
#include "TSysConfig.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class TMainFormTest : public ::testing::Test {
protected:
    TMainFormTest()
        : FDiscovery("OMX_PORT_9529", "0"), FTcp("OMX_PORT_1234", "0"),
          FBroadcast("OMX_BROADCAST_ADDRESS", "127.0.0.1") {}

    void SetUp() override {
        UsePrivateSession();
        TestApp();
        appDir = dir.path() + u'/';
        WriteSysBin(appDir);
        PrepareAppDir();
        if (HasFatalFailure()) return;
        form = std::make_unique<TRoomMainForm>(appDir);
        dmMain = std::make_unique<TDmMain>(appDir, &lessonWindows);
        DmMain = dmMain.get();
        server = std::make_unique<TDmServer>();
        DmServer = server.get();
        THostWiring wiring;
        wiring.server = server.get();
        wiring.controller = dmMain.get();
        wiring.mainForm = form.get();
        Wire(wiring);
        WireHost(std::move(wiring));
    }
    void TearDown() override {
        DmServer = nullptr;
        server.reset();
        UnwireMedia();
        DmMain = nullptr;
        dmMain.reset();
        form.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetSysConfig(nullptr);
    }

    // What a test wants in the application folder before the main window opens.
    virtual void PrepareAppDir() {}
    // What a fixture passes in place of the program's own: the media engines (none unless
    // given), a hook it watches.
    virtual void Wire(THostWiring&) {}

    TScopedEnv FDiscovery;
    TScopedEnv FTcp;
    TScopedEnv FBroadcast;
    QTemporaryDir dir;
    QString appDir;
    TLessonWindows lessonWindows;
    std::unique_ptr<TRoomMainForm> form;
    std::unique_ptr<TDmMain> dmMain;
    std::unique_ptr<TDmServer> server;
};
