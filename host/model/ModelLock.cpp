#include "ModelLock.h"

namespace {

std::recursive_mutex& ModelMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

std::atomic<quint64> Generation{1};
thread_local int HeldDepth = 0;

} // namespace

TModelLock::TModelLock() : FGuard(ModelMutex()) {
    ++HeldDepth;
}

TModelLock::TModelLock(std::try_to_lock_t) : FGuard(ModelMutex(), std::try_to_lock) {
    if (FGuard.owns_lock()) ++HeldDepth;
}

TModelLock::~TModelLock() {
    if (FGuard.owns_lock()) --HeldDepth;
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
