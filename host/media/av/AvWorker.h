// The one thread lifetime of the media units: a worker thread owned by the object that starts
// it. The owner asks it to stop and joins it, at the latest in its own destructor; no media
// thread is detached and none frees the object it runs on.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class TWorker {
public:
    TWorker() = default;
    // Asks the body to stop and joins it: declared as an owner's last member, the thread ends
    // before any other member goes.
    ~TWorker();
    TWorker(const TWorker&) = delete;
    TWorker& operator=(const TWorker&) = delete;

    // Runs `body` on a new thread. A worker runs once: a second call does nothing.
    void Start(std::function<void()> body);
    // Asks the body to end at its next test of StopAsked; any thread may call it.
    void Stop() { FStopAsked = true; }
    bool StopAsked() const { return FStopAsked; }
    bool Started() const { return FStarted; }
    // The body has returned (also true when it never started).
    bool Done() const;
    // Waits until the body has returned, then joins; at once when it never started, and
    // not at all on the worker's own thread.
    void Join();
    // Joins when the body returns within `bound`; false, still running, otherwise.
    bool JoinFor(std::chrono::milliseconds bound);

private:
    std::atomic<bool> FStopAsked{false};
    std::atomic<bool> FStarted{false};
    // Guards FDone; the thread sets it as its last act, a bounded join waits on it. Nothing
    // else is done under it.
    mutable std::mutex FDoneLock;
    std::condition_variable FDoneChanged;
    bool FDone = false;
    std::thread FThread;
};
