#include "ModelLock.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

// The lock itself: a flag under a guard, so that a waiter can be woken to give up (a
// recursive mutex cannot be waited for that way). Recursion is counted per thread.
struct TModelMutex {
    std::mutex guard;
    std::condition_variable released;
    bool held = false; // a thread holds the lock
    int waiters = 0;   // threads waiting for it
};

TModelMutex& ModelMutex() {
    static TModelMutex mutex;
    return mutex;
}

std::atomic<quint64> Generation{1};
thread_local int HeldDepth = 0;

} // namespace

TModelLock::TModelLock() : TModelLock(std::function<bool()>()) {}

TModelLock::TModelLock(const std::function<bool()>& giveUp) {
    if (HeldDepth > 0) {
        ++HeldDepth;
        FOwns = true;
        return;
    }
    TModelMutex& m = ModelMutex();
    std::unique_lock lock(m.guard);
    if (m.held) {
        ++m.waiters;
        m.released.wait(lock, [&] { return !m.held || (giveUp && giveUp()); });
        --m.waiters;
    }
    if (giveUp && giveUp()) {
        // A release woke this waiter alone: the next one must hear of it.
        if (!m.held && m.waiters > 0) m.released.notify_one();
        return;
    }
    m.held = true;
    HeldDepth = 1;
    FOwns = true;
}

TModelLock::~TModelLock() {
    if (!FOwns || --HeldDepth > 0) return;
    TModelMutex& m = ModelMutex();
    std::lock_guard lock(m.guard);
    m.held = false;
    if (m.waiters > 0) m.released.notify_one();
}

void WakeModelLockWaiters() {
    TModelMutex& m = ModelMutex();
    std::lock_guard lock(m.guard);
    m.released.notify_all();
}

bool ModelLockHeld() {
    return HeldDepth > 0;
}

quint64 ModelGeneration() {
    return Generation.load(std::memory_order_acquire);
}

void AdvanceModelGeneration() {
    Generation.fetch_add(1, std::memory_order_acq_rel);
}
