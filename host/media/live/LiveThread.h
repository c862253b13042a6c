// The thread the live units run on: a worker owned by its unit, created suspended, started
// once, told to terminate cooperatively, waited for, and joined by the unit's destructor at
// the latest. The unit hands its loop over at construction; the exception that ended it is
// kept for the holder. Reports
// reach the UI thread through Synchronize, which blocks until the UI thread has run them; a
// UI thread that waits for such a thread keeps serving them, so the two never deadlock.
#pragma once

#include "AvWorker.h"

#include <QString>

#include <exception>
#include <functional>

class TThread {
public:
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Runs the unit's loop on a new thread; a second call does nothing.
    void Start();
    // Asks the loop to end at its next test; any thread may call it.
    void Terminate() { FWorker.Stop(); }
    bool Terminated() const { return FWorker.StopAsked(); }
    bool Started() const { return FWorker.Started(); }
    bool Finished() const { return FWorker.Started() && FWorker.Done(); }
    // Waits until the loop has returned, then joins (at once when the thread never started).
    // On the UI thread the wait keeps running queued calls, Synchronize's among them.
    void WaitFor();
    // The exception that ended the loop, or null.
    std::exception_ptr FatalException() const { return FFatalException; }
    // The fatal exception's message, empty when there is none.
    QString FatalMessage() const;

protected:
    // `loop` is the unit's own, run on the thread by Start.
    explicit TThread(std::function<void()> loop) : FLoop(std::move(loop)) {}
    // Not through a base pointer: the unit that owns the thread frees it.
    ~TThread();
    // Runs `call` on the UI thread and waits for it; its exception is raised again here.
    // Without a QCoreApplication, or on the UI thread itself, it runs in place.
    void Synchronize(const std::function<void()>& call);
    // Terminates and joins: every unit's destructor calls it first, so its loop never runs
    // on a half-destroyed object.
    void Shutdown();

private:
    std::function<void()> FLoop;
    std::exception_ptr FFatalException; // written by the thread before it counts as done
    TWorker FWorker;
};
