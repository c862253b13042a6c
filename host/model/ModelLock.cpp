#include "ModelLock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>

namespace {

// The lock is a futex word: a burst of short holders takes it by one exchange or after a brief
// spin, and only a thread that finds it still held sleeps, each release waking at most one
// sleeper (a guarded flag with a condition variable made each of them sleep and wake in turn).
// Threads that may give up (TModelLock(giveUp)) never sleep on the word: they sleep on a count
// of releases, bumped only while one of them waits, so that WakeModelLockWaiters can reach them.
enum : int {
    Free = 0,
    Held = 1,       // held, nobody sleeps on it
    HeldWaited = 2, // held, sleepers may be there: its release wakes one
};

// Turns a thread spins on a held lock before it sleeps: a holder of a short turn lets go
// within them.
constexpr int SpinTurns = 100;

struct TModelMutex {
    alignas(64) std::atomic<int> state{Free};
    alignas(64) std::atomic<int> giveUpWaiters{0};
    std::atomic<int> releases{0};
};

TModelMutex& ModelMutex() {
    static TModelMutex mutex;
    return mutex;
}

std::atomic<quint64> Generation{1};
thread_local int HeldDepth = 0;

int* Word(std::atomic<int>& word) {
    static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free);
    return reinterpret_cast<int*>(&word);
}

// Sleeps while word holds value (or until a wake-up; callers look again either way).
void FutexWait(std::atomic<int>& word, int value) {
    ::syscall(SYS_futex, Word(word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

void FutexWake(std::atomic<int>& word, int count) {
    ::syscall(SYS_futex, Word(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

bool TryTake(TModelMutex& m) {
    int expected = Free;
    return m.state.compare_exchange_strong(expected, Held, std::memory_order_seq_cst);
}

void Take(TModelMutex& m) {
    int c = Free;
    if (m.state.compare_exchange_strong(c, Held, std::memory_order_seq_cst)) return;
    for (int i = 0; i < SpinTurns && c != HeldWaited; ++i) {
        CpuRelax();
        c = m.state.load(std::memory_order_relaxed);
        if (c == Free && m.state.compare_exchange_strong(c, Held, std::memory_order_seq_cst)) return;
    }
    // From here the word says a sleeper may wait, so whoever releases it wakes one.
    c = m.state.exchange(HeldWaited, std::memory_order_seq_cst);
    while (c != Free) {
        FutexWait(m.state, HeldWaited);
        c = m.state.exchange(HeldWaited, std::memory_order_seq_cst);
    }
}

// Waits for the lock without sleeping on it, asking giveUp at every release. The count of
// releases is read before giveUp and before each try: a release or a wake-up after either
// changes it, and the sleep on it returns at once.
bool TakeUnlessGivenUp(TModelMutex& m, const std::function<bool()>& giveUp) {
    m.giveUpWaiters.fetch_add(1, std::memory_order_seq_cst);
    bool taken = false;
    for (;;) {
        const int seen = m.releases.load(std::memory_order_seq_cst);
        if (giveUp()) break;
        if (TryTake(m)) {
            taken = true;
            break;
        }
        FutexWait(m.releases, seen);
    }
    m.giveUpWaiters.fetch_sub(1, std::memory_order_seq_cst);
    return taken;
}

void WakeGiveUpWaiters(TModelMutex& m) {
    m.releases.fetch_add(1, std::memory_order_seq_cst);
    FutexWake(m.releases, INT_MAX);
}

} // namespace

TModelLock::TModelLock() {
    if (HeldDepth == 0) Take(ModelMutex());
    ++HeldDepth;
    FOwns = true;
}

TModelLock::TModelLock(const std::function<bool()>& giveUp) {
    if (HeldDepth == 0) {
        TModelMutex& m = ModelMutex();
        if (!giveUp)
            Take(m);
        else if (!TakeUnlessGivenUp(m, giveUp))
            return;
    }
    ++HeldDepth;
    FOwns = true;
}

TModelLock::~TModelLock() {
    if (!FOwns || --HeldDepth > 0) return;
    TModelMutex& m = ModelMutex();
    if (m.state.exchange(Free, std::memory_order_seq_cst) == HeldWaited) FutexWake(m.state, 1);
    if (m.giveUpWaiters.load(std::memory_order_seq_cst) > 0) WakeGiveUpWaiters(m);
}

void WakeModelLockWaiters() {
    WakeGiveUpWaiters(ModelMutex());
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
