// Handlers that must wait for a dialog run a closure on the UI thread and wait for it here.
// The wait is cancellable: stopping the server wakes every waiter before it joins the
// connection threads, so the UI thread never waits for a thread that waits for it.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class TUiWaits {
public:
    TUiWaits();
    ~TUiWaits();

    // Runs fn on the UI thread and returns when it has run. fn must own what it uses (capture
    // by value): after a cancellation it may still run, or be skipped, after Run has left.
    // Raises TOmxException SYSTEM when the waits are closed or cancelled first; rethrows what fn
    // threw. Never call it on the UI thread.
    void Run(std::function<void()> fn);

    // Lets waits through (the server is listening).
    void Open();
    // Wakes every waiter with a refusal and refuses later waits until Open.
    void CancelAll();

private:
    struct TState;
    std::shared_ptr<TState> FState;
};
