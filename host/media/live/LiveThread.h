// The thread the live units run on: created suspended, started once, told to terminate
// cooperatively, waited for. The exception that ended Execute is kept for the holder. Reports
// reach the UI thread through Synchronize, which blocks until the UI thread has run them; a
// UI thread that waits for such a thread keeps serving them, so the two never deadlock.
#pragma once

#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <thread>

class TThread {
public:
    TThread() = default;
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Runs Execute on a new thread; a second call does nothing.
    void Start();
    // Asks Execute to end at its next test; any thread may call it.
    void Terminate() { FTerminated = true; }
    bool Terminated() const { return FTerminated; }
    bool Started() const { return FStarted; }
    bool Finished() const { return FFinished; }
    // Waits until Execute has returned (at once when the thread never started). On the UI
    // thread the wait keeps running queued calls, Synchronize's among them.
    void WaitFor();
    // The exception that ended Execute, or null.
    std::exception_ptr FatalException() const { return FFatalException; }
    // The fatal exception's message, empty when there is none.
    QString FatalMessage() const;

protected:
    virtual void Execute() = 0;
    // Runs `call` on the UI thread and waits for it; its exception is raised again here.
    // Without a QCoreApplication, or on the UI thread itself, it runs in place.
    void Synchronize(const std::function<void()>& call);
    // Terminates and joins: every derived destructor calls it first, so Execute never runs
    // on a half-destroyed object.
    void Shutdown();

private:
    void Run();

    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FStarted{false};
    std::atomic<bool> FFinished{false};
    std::exception_ptr FFatalException; // written by the thread before FFinished is set
    std::thread FThread;
};
