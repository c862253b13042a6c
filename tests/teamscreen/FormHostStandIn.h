// What the dialogs ask of the main window, answered as the dialog base answers without one,
// with the group-screen services a test gives (the core's, or the real ones).
#pragma once

#include "TFormHost.h"
#include "TStyleBook.h"
#include "TeamScreenPush.h"
#include "Utils.h"

#include <stdexcept>

class TFormHostStandIn final : public TFormHost {
public:
    explicit TFormHostStandIn(const TTeamScreenServices* services) : FServices(services) {}
    QString StyleSheet() const override { return TStyleBook::BuiltIn(); }
    const QString& AppDir() const override { return FAppDir; }
    QString TakeScreenshot(bool) override { throw std::runtime_error("no screen copy in this test"); }
    void RunQueuedTimeUps() override {}
    const TTeamScreenServices* TeamScreenServices() const override { return FServices; }

private:
    const TTeamScreenServices* FServices;
    const QString FAppDir = GetAppDir();
};
