/*
 * Runs each job on its own thread and keeps an entry for it until that thread is joined. A job
 * marks its entry done as its last step under the lock; Reap, called from Run and WaitIdle, later
 * joins such threads. One condition variable serves both the sleepers and WaitIdle.
 */
#include "TBackgroundJobs.h"

#include "ServerLog.h"
#include "posix/Fd.h"

#include <cerrno>
#include <chrono>

TBackgroundJobs::~TBackgroundJobs() {
    Cancel();
    std::list<TJob> jobs;
    {
        std::lock_guard lock(FLock);
        // Swapping keeps the list nodes in place, so the references held by running jobs stay
        // valid. The joins happen unlocked because a job needs FLock to finish.
        jobs.swap(FJobs);
    }
    for (auto& job : jobs)
        job.worker.Join();
}

bool TBackgroundJobs::Run(std::function<void()> job) {
    Reap();
    std::lock_guard lock(FLock);
    if (FCancelled) return false;
    // A list, since the job keeps a reference to its entry while others come and go.
    TJob& entry = FJobs.emplace_back();
    const bool started = entry.worker.Start([this, &entry, job = std::move(job)] {
        try {
            job();
        } catch (const std::exception& e) {
            qCWarning(lcDevices) << "a background push failed:" << e.what();
        } catch (...) {
            qCWarning(lcDevices) << "a background push failed";
        }
        bool idle = false;
        {
            std::lock_guard done(FLock);
            entry.done = true;
            idle = IdleLocked();
        }
        // WaitIdle is all a job's end concerns, and only the last one's.
        if (idle) FChanged.notify_all();
    });
    if (!started) {
        qCWarning(lcDevices) << "no thread for a background push:" << omx::platform::ErrnoText(errno);
        // FLock has been held since the entry was added, so the last one is still ours.
        FJobs.pop_back();
    }
    return started;
}

bool TBackgroundJobs::Sleep(int ms) {
    std::unique_lock lock(FLock);
    // wait_for returns the predicate's value: true means cancelled, so Sleep returns false, at
    // once if the cancel came earlier.
    return !FChanged.wait_for(lock, std::chrono::milliseconds(ms), [this] { return FCancelled; });
}

bool TBackgroundJobs::Cancelled() const {
    std::lock_guard lock(FLock);
    return FCancelled;
}

void TBackgroundJobs::Cancel() {
    {
        std::lock_guard lock(FLock);
        FCancelled = true;
    }
    FChanged.notify_all();
}

void TBackgroundJobs::Reopen() {
    std::lock_guard lock(FLock);
    FCancelled = false;
}

bool TBackgroundJobs::WaitIdle(int ms) {
    bool idle = false;
    {
        std::unique_lock lock(FLock);
        idle = FChanged.wait_for(lock, std::chrono::milliseconds(ms), [this] { return IdleLocked(); });
    }
    Reap();
    return idle;
}

int TBackgroundJobs::Running() const {
    std::lock_guard lock(FLock);
    int running = 0;
    for (const auto& job : FJobs)
        running += job.done ? 0 : 1;
    return running;
}

bool TBackgroundJobs::IdleLocked() const {
    for (const auto& job : FJobs)
        if (!job.done) return false;
    return true;
}

void TBackgroundJobs::Reap() {
    std::list<TJob> finished;
    {
        std::lock_guard lock(FLock);
        for (auto it = FJobs.begin(); it != FJobs.end();) {
            // Taken before the splice, after which the iterator walks the finished list.
            auto next = std::next(it);
            if (it->done) finished.splice(finished.end(), FJobs, it);
            it = next;
        }
    }
    for (auto& job : finished)
        job.worker.Join();
}
