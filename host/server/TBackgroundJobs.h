// The pushes' work that outlives its call: delayed re-sends and group-screen updates, each on
// a thread of its own. Stopping the server cancels them (a sleeping job wakes at once) and
// waits for them, bounded, before the course may free the students they name.
#pragma once

#include "thread/Worker.h"

#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>

class TBackgroundJobs {
public:
    TBackgroundJobs() = default;
    // Cancels and joins every job.
    ~TBackgroundJobs();
    TBackgroundJobs(const TBackgroundJobs&) = delete;
    TBackgroundJobs& operator=(const TBackgroundJobs&) = delete;

    // Runs job on a new thread; refused (false, job not run) while cancelled or when no
    // thread can be made.
    bool Run(std::function<void()> job);
    // For a job: sleeps ms; false when the jobs were cancelled first or meanwhile.
    bool Sleep(int ms);
    bool Cancelled() const;

    // Wakes every sleeping job and refuses new ones until Reopen.
    void Cancel();
    void Reopen();
    // Waits until no job runs, at most ms; false when some still run. Joins the finished ones.
    bool WaitIdle(int ms);
    int Running() const;

private:
    struct TJob {
        bool done = false; // FLock
        omx::platform::TWorker worker{QStringLiteral("push job")};
    };
    void Reap();
    // No job runs. FLock held.
    bool IdleLocked() const;

    // Guards the job list, the done flags and the cancel flag. Taken briefly by Run, by each
    // job as it ends, by sleepers and by Cancel and WaitIdle; never held while a job runs or
    // while a thread is joined.
    mutable std::mutex FLock;
    // The last running job ended, or the jobs were cancelled. Sleeping jobs wait on it for the
    // cancel, so no other job's end may wake them: a class signing in leaves hundreds asleep.
    std::condition_variable FChanged;
    std::list<TJob> FJobs;
    bool FCancelled = false;
};
