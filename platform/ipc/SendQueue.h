// The sends waiting for one thread's windows, and the calls a sending thread waits for.
// A send to a window is queued to the window's owner thread, which serves it from its event
// loop or from inside its own waiting send (so two programs can send to each other while
// both wait).
#pragma once

#include "IpcHub.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace omx::platform::detail {

struct Connection;
struct PendingCall;

struct SentItem {
    WindowHandle target = 0;
    Op op = Op::Message;
    unsigned message = 0;
    WParam wParam = 0;
    LParam lParam = 0;
    std::shared_ptr<PendingCall> local; // an in-process sender waits on this
    std::shared_ptr<Connection> remote; // or the reply goes back on this connection
    quint64 remoteId = 0;
};

// Sends waiting for one thread's windows, and the wake-up of that thread while it waits for
// its own send. The mutex guards `items` and the result fields of the calls this thread
// waits for; it is taken by any thread that queues a send or completes a call, and nothing
// blocking happens under it.
struct ThreadQueue {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<SentItem> items;
};

// The calling thread's queue, made on first use and kept while anyone refers to it.
std::shared_ptr<ThreadQueue> CurrentQueue();

struct PendingCall {
    explicit PendingCall(std::shared_ptr<ThreadQueue> waiter, const Connection* conn = nullptr)
        : waiter(std::move(waiter)), conn(conn) {}
    const std::shared_ptr<ThreadQueue> waiter;
    const Connection* const conn; // identity only: fails with this connection
    bool done = false;            // guarded by waiter->mutex
    CallResult result;            // guarded by waiter->mutex
};

// Gives the call its result and wakes its sender; a call already done keeps its first one.
void Complete(const std::shared_ptr<PendingCall>& call, const CallResult& result);

} // namespace omx::platform::detail
