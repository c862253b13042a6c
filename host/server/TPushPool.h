// The push pool: a fixed number of workers that run the pushes' writes in the order they were
// started. Its hand-off is plain std::mutex and condition variable, so race detectors see it.
#pragma once

#include "thread/Worker.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <vector>

class TPushPool {
public:
    explicit TPushPool(int workers);
    // Runs what was started, then joins the workers.
    ~TPushPool();
    TPushPool(const TPushPool&) = delete;
    TPushPool& operator=(const TPushPool&) = delete;

    // Queues job; a free worker runs it. Any thread.
    void Start(std::function<void()> job);
    // Queues every job in order and wakes the workers once. Any thread.
    void StartAll(std::vector<std::function<void()>> jobs);
    // Waits, at most ms, until nothing is queued or running; false when something still is.
    bool WaitForDone(int ms);

private:
    void Work();

    // Guards the queue, the count of running jobs and the stop flag. Taken by Start, by
    // WaitForDone and by each worker between two jobs; never held while a job runs.
    std::mutex FLock;
    std::condition_variable FWake;
    std::condition_variable FIdle;
    std::deque<std::function<void()>> FJobs;
    int FRunning = 0;
    bool FStopping = false;
    std::list<omx::platform::TWorker> FWorkers;
};

// The jobs one call starts, handed to the pool together when it ends (or at Start), so a
// broadcast to a thousand devices wakes the workers once instead of once per device.
class TPushBatch {
public:
    explicit TPushBatch(TPushPool& pool) : FPool(pool) {}
    // Starts what is left: a drain collected and never started would stall its queue for good.
    ~TPushBatch() { Start(); }
    TPushBatch(const TPushBatch&) = delete;
    TPushBatch& operator=(const TPushBatch&) = delete;

    void Add(std::function<void()> job) { FJobs.push_back(std::move(job)); }
    void Start();

private:
    TPushPool& FPool;
    std::vector<std::function<void()>> FJobs;
};
