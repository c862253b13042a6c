#include "TTeamScreenSupervisor.h"

#include "ModelLock.h"
#include "TTeam.h"

#include <chrono>

TTeamScreenSupervisor::TTeamScreenSupervisor(TTeamScreenServices services, TSupervisorTiming timing)
    : FServices(std::move(services)), FTiming(timing) {}

TTeamScreenSupervisor::~TTeamScreenSupervisor() {
    Stop();
}

void TTeamScreenSupervisor::Start() {
    if (FThread.joinable()) return;
    {
        std::lock_guard guard(FStopLock);
        FStopping = false;
    }
    FCount = 0;
    FThread = std::thread([this] {
        std::unique_lock guard(FStopLock);
        while (!FStopping) {
            if (FStopWake.wait_for(guard, std::chrono::milliseconds(FTiming.TickMs),
                                   [this] { return FStopping; }))
                break;
            guard.unlock();
            Pass();
            guard.lock();
        }
    });
}

void TTeamScreenSupervisor::Stop() {
    {
        std::lock_guard guard(FStopLock);
        FStopping = true;
    }
    FStopWake.notify_all();
    if (FThread.joinable()) FThread.join();
}

void TTeamScreenSupervisor::Pass() {
    if (TeamFormExists.load() || !FServices.Serving()) {
        FCount = 0;
        return;
    }
    if (FCount++ < FTiming.QuietPasses) return;
    FallBackWithoutMirrorWindow(FServices);
    Upkeep();
}

void TTeamScreenSupervisor::Upkeep() {
    {
        TModelLock lock;
        if (TeamScreenMode != TTeamScreenMode::MainBroadcast) return;
    }
    const uint32_t now = FServices.Clock();
    for (const TTeamPushTarget& target : ConnectedPushTargets()) {
        // The dialog opened during this pass: from now on the pushes are its own.
        if (TeamFormExists.load()) return;
        if (FServices.IsPushing(target.Url)) continue;
        // Unsigned: a clock that wrapped since the failed start still gives the time passed.
        if (uint32_t(now - target.LastPushTry) < FTiming.RetryMs) continue;
        StartTeamPush(FServices, target, now);
    }
}
