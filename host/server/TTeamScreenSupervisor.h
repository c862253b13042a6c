// The group-screen stream supervisor: after the mode dialog has closed it keeps the chosen
// mode alive. In main-screen broadcast it (re)starts the push to every connected group screen
// whose stream is not up, a failed start at most once per retry interval; in group broadcast
// and multi-screen compare it falls back to independent display once the mirroring display
// is gone. It idles while the mode dialog exists or the server does not listen, and acts only
// after a quiet period of passes in a row. It never stops a push: the dialog and the lesson's
// end do that.
#pragma once

#include "TeamScreenPush.h"
#include "thread/Worker.h"

#include <cstdint>
#include <optional>

struct TSupervisorTiming {
    uint32_t TickMs = 10;       // sleep per pass
    uint32_t QuietPasses = 500; // passes in a row before one acts
    uint32_t RetryMs = 30000;   // between two failed starts to one screen
};

class TTeamScreenSupervisor {
public:
    TTeamScreenSupervisor(TTeamScreenServices services, TSupervisorTiming timing = {});
    // Stops and joins the thread.
    ~TTeamScreenSupervisor();
    TTeamScreenSupervisor(const TTeamScreenSupervisor&) = delete;
    TTeamScreenSupervisor& operator=(const TTeamScreenSupervisor&) = delete;

    void Start();
    // Asks the thread to end and waits for it: at most one pass (a push start may take the
    // engine's own time). Called before the server frees its screens.
    void Stop();

    // One pass without its sleep (the thread's loop body).
    void Pass();

private:
    void Upkeep();

    const TTeamScreenServices FServices;
    const TSupervisorTiming FTiming;
    uint64_t FCount = 0; // the supervisor's thread only

    // A worker per run: Start after Stop begins a new one. The owner's thread alone.
    std::optional<omx::platform::TWorker> FWorker;
};
