// The host's main window, its controller and the real device server in a private session,
// on free loopback ports and with an application folder of their own.
#pragma once

#include "ControllerFixture.h"

#include "TDmMain.h"
#include "TDmServer.h"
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
        dmMain = std::make_unique<TDmMain>(appDir);
        DmMain = dmMain.get();
        server = std::make_unique<TDmServer>();
        DmServer = server.get();
    }
    void TearDown() override {
        DmServer = nullptr;
        server.reset();
        DmMain = nullptr;
        dmMain.reset();
        form.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetSysConfig(nullptr);
    }

    // What a test wants in the application folder before the main window opens.
    virtual void PrepareAppDir() {}

    TScopedEnv FDiscovery;
    TScopedEnv FTcp;
    TScopedEnv FBroadcast;
    QTemporaryDir dir;
    QString appDir;
    std::unique_ptr<TRoomMainForm> form;
    std::unique_ptr<TDmMain> dmMain;
    std::unique_ptr<TDmServer> server;
};
