// The one way a thread lives in both programs: a worker owned by the object that starts it,
// which asks it to stop and joins it, at the latest in its own destructor. None is detached
// and none frees the object it runs on. A body that throws ends its worker, logged with the
// worker's name, and the owner is told; it never ends the process.
#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

#include <pthread.h>

namespace omx::platform {

// What an owner gives a worker at its start besides the body.
struct TWorkerStart {
    // Called by every Stop, on the stopping thread, after the request is set: wakes a body
    // that waits elsewhere than in SleepFor (a poll on a descriptor, a condition of the
    // owner's, which must then test StopAsked under the owner's lock). Must not block.
    std::function<void()> wake;
    // Called on the worker's thread when the body ends by an exception, after it was logged,
    // with its text (UTF-8 decoded), before Done turns true: what the owner must know of a
    // worker that ended early. Must not wait for the owner, who may be joining.
    std::function<void(const QString& failure)> failed;
    // The thread's stack in bytes; 0: the system's default (8 MiB of address space).
    std::size_t stack = 0;
    // Added to the nice value the thread starts with: a busy thread with a higher one takes a
    // smaller share of the cores beside others that want them too. 0: the starter's.
    int niceIncrement = 0;
};

class TWorker {
public:
    TWorker() = default;
    // The name the log, the failure and the thread's system name (its first 15 bytes) carry.
    explicit TWorker(QString name) : FName(std::move(name)) {}
    // Asks the body to stop and joins it: declared as an owner's last member, the thread ends
    // before any other member goes. Destroying a running worker on its own thread is a fault
    // that ends the process with a message (a thread cannot join itself).
    ~TWorker();
    TWorker(const TWorker&) = delete;
    TWorker& operator=(const TWorker&) = delete;

    // Runs `body` on a new thread. A worker runs once: a second call does nothing and gives
    // false; so does a thread the system refuses (errno says why; the worker stays unstarted).
    // A stop asked before the start is seen by the body at its first test.
    bool Start(std::function<void()> body, TWorkerStart start = {});
    // Asks the body to end at its next test of StopAsked, wakes SleepFor and calls the
    // start's wake; any thread, any number of times, before or after the start.
    void Stop();
    bool StopAsked() const { return FStopAsked.load(); }
    // For the body: waits `bound` or until a stop is asked; false when it was.
    bool SleepFor(std::chrono::milliseconds bound);

    bool Started() const { return FStarted.load(); }
    // The body has returned or thrown (also true when it never started).
    bool Done() const;
    // What the body threw, once it has ended so; empty otherwise.
    QString Failure() const;
    const QString& Name() const { return FName; }

    // Waits until the body has ended, then joins; at once when it never started, and not at
    // all on the worker's own thread. Any thread; a second joiner waits for the first.
    void Join();
    // Joins when the body ends within `bound`; false, still running, otherwise.
    bool JoinFor(std::chrono::milliseconds bound);

private:
    static void* Main(void* self);
    void Run();

    const QString FName = QStringLiteral("worker");
    std::atomic<bool> FStopAsked{false};
    std::atomic<bool> FStarted{false};
    // Guards FBody, FStart, FDone and FFailure; FChanged tells of a stop request and of the
    // body's end. Taken by the owner's calls and by the thread as it begins, at a stop and as
    // it ends. Never held while the body, the wake or the failure notice runs, nor across a
    // join.
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    std::function<void()> FBody;
    TWorkerStart FStart;
    bool FDone = false;
    QString FFailure;
    // Guards FJoinable; held across the join so that two joiners never join one thread twice.
    std::mutex FJoinLock;
    bool FJoinable = false;
    pthread_t FThread{}; // FJoinLock
};

} // namespace omx::platform
