// The host's main window, its controller and the real device server in a private session,
// on free loopback ports and with an application folder of their own, made and wired by the
// program's core (THostCore); a fixture passes its fakes through Wire.
#pragma once

#include "ControllerFixture.h"
#include "TestSession.h"

#include "TDmMain.h"
#include "TDmServer.h"
#include "THostCore.h"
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
        THostCoreOptions options{.appDir = appDir, .mainForm = form.get(), .deviceServer = true};
        Wire(options);
        core = std::make_unique<THostCore>(std::move(options));
        dmMain = core->Controller();
        server = core->Server();
    }
    void TearDown() override {
        dmMain = nullptr;
        server = nullptr;
        core.reset();
        form.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetSysConfig(nullptr);
    }

    // What a test wants in the application folder before the main window opens.
    virtual void PrepareAppDir() {}
    // What a fixture passes in place of the program's own: the media engines (none unless
    // given), a hook it watches.
    virtual void Wire(THostCoreOptions&) {}

    TScopedEnv FDiscovery;
    TScopedEnv FTcp;
    TScopedEnv FBroadcast;
    QTemporaryDir dir;
    QString appDir;
    std::unique_ptr<TRoomMainForm> form;
    std::unique_ptr<THostCore> core;
    TDmMain* dmMain = nullptr;
    TDmServer* server = nullptr;
};
