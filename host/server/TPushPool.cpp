/*
 * Jobs pass through one locked queue: starters append and wake workers, and a worker takes the
 * front job and runs it unlocked. Jobs begin in queue order, but several workers may overlap and
 * finish in another order. Destruction lets the workers empty the queue first, so whatever a job
 * refers to must live until then.
 */
#include "TPushPool.h"

#include "ServerLog.h"
#include "posix/Fd.h"

#include <cerrno>
#include <chrono>

TPushPool::TPushPool(int workers) {
    for (int i = 0; i < workers; ++i)
        if (!FWorkers.emplace_back(QStringLiteral("push %1").arg(i)).Start([this] { Work(); }))
            qCWarning(lcDevices) << "push pool: no thread for worker" << i << ":"
                                 << omx::platform::ErrnoText(errno);
}

TPushPool::~TPushPool() {
    {
        std::lock_guard lock(FLock);
        // Set under the lock, so a worker about to wait cannot miss the wake-up.
        FStopping = true;
    }
    FWake.notify_all();
    for (auto& worker : FWorkers)
        worker.Join();
}

void TPushPool::Start(std::function<void()> job) {
    {
        std::lock_guard lock(FLock);
        FJobs.push_back(std::move(job));
    }
    FWake.notify_one();
}

void TPushPool::StartAll(std::vector<std::function<void()>> jobs) {
    if (jobs.empty()) return;
    {
        std::lock_guard lock(FLock);
        for (auto& job : jobs)
            FJobs.push_back(std::move(job));
    }
    // The moved-from functions still count, so size() is the number queued.
    if (jobs.size() == 1)
        FWake.notify_one();
    else
        FWake.notify_all();
}

void TPushBatch::Start() {
    std::vector<std::function<void()>> jobs;
    // The swap empties the batch, so the destructor's Start after an explicit one queues nothing
    // twice.
    jobs.swap(FJobs);
    FPool.StartAll(std::move(jobs));
}

bool TPushPool::WaitForDone(int ms) {
    std::unique_lock lock(FLock);
    return FIdle.wait_for(lock, std::chrono::milliseconds(ms),
                          [this] { return FJobs.empty() && FRunning == 0; });
}

void TPushPool::Work() {
    std::unique_lock lock(FLock);
    for (;;) {
        FWake.wait(lock, [this] { return FStopping || !FJobs.empty(); });
        if (FJobs.empty()) return; // stopping, and everything started has run
        std::function<void()> job = std::move(FJobs.front());
        FJobs.pop_front();
        // Counted before the unlock, so WaitForDone never takes a job just popped for an idle
        // pool.
        ++FRunning;
        lock.unlock();
        try {
            job();
        } catch (...) {
            // A job settles its own failures; nothing may end a worker.
        }
        job = nullptr; // what the job held goes before the pool counts it done
        lock.lock();
        --FRunning;
        if (FJobs.empty() && FRunning == 0) FIdle.notify_all();
    }
}
