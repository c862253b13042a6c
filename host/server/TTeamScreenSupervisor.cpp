/*
 * Runs a pass per tick on a worker thread and counts the passes in which no dialog exists and the
 * server is serving. Past the quiet period, each pass first checks the mirror display and then
 * restarts missing pushes.
 */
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
    if (FWorker) return;
    // Reset before the worker exists, so the count is never shared between two threads.
    FCount = 0;
    omx::platform::TWorker& worker = FWorker.emplace(QStringLiteral("group screens"));
    worker.Start([this, &worker] {
        while (worker.SleepFor(std::chrono::milliseconds(FTiming.TickMs)))
            Pass();
    });
}

void TTeamScreenSupervisor::Stop() {
    if (!FWorker) return;
    FWorker->Stop();
    FWorker->Join();
    FWorker.reset();
}

void TTeamScreenSupervisor::Pass() {
    if (TeamFormExists.load() || !FServices.Serving()) {
        FCount = 0;
        return;
    }
    // With the default timing 500 passes return here and the 501st acts, after about five seconds;
    // later ones act too until the count is reset.
    if (FCount++ < FTiming.QuietPasses) return;
    FallBackWithoutMirrorWindow(FServices);
    Upkeep();
}

void TTeamScreenSupervisor::Upkeep() {
    {
        // Released before the loop, because the calls below take the model lock themselves and a
        // push start can be slow.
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
