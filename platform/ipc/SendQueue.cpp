/*
 * Keeps one shared send queue per thread and settles pending calls under their waiter's mutex.
 */
#include "SendQueue.h"

namespace omx::platform::detail {

std::shared_ptr<ThreadQueue> CurrentQueue() {
    thread_local std::shared_ptr<ThreadQueue> queue = std::make_shared<ThreadQueue>();
    return queue;
}

void Complete(const std::shared_ptr<PendingCall>& call, const CallResult& result) {
    {
        std::lock_guard lock(call->waiter->mutex);
        if (call->done) return;
        call->done = true;
        call->result = result;
    }
    // Notifying after the unlock lets the woken sender take the mutex at once.
    call->waiter->cv.notify_all();
}

} // namespace omx::platform::detail
