/*
 * Runs one body on its own thread and publishes its end through FDone, so JoinFor can bound the
 * wait before it joins.
 */
#include "AvWorker.h"

TWorker::~TWorker() {
    Stop();
    Join();
}

void TWorker::Start(std::function<void()> body) {
    if (FStarted.exchange(true)) return;
    FThread = std::thread([this, body = std::move(body)] {
        body();
        std::lock_guard guard(FDoneLock);
        FDone = true;
        FDoneChanged.notify_all();
    });
}

bool TWorker::Done() const {
    if (!FStarted) return true;
    std::lock_guard guard(FDoneLock);
    return FDone;
}

void TWorker::Join() {
    // On the worker's own thread a join would wait for itself, so it is skipped.
    if (!FThread.joinable() || FThread.get_id() == std::this_thread::get_id()) return;
    FThread.join();
}

bool TWorker::JoinFor(std::chrono::milliseconds bound) {
    if (!FThread.joinable()) return true;
    {
        std::unique_lock lock(FDoneLock);
        if (!FDoneChanged.wait_for(lock, bound, [this] { return FDone; })) return false;
    }
    // FDone is set by now, so little but the thread's exit remains.
    Join();
    return true;
}
