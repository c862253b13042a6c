/*
 * Writes queued pushes in order, with at most one drain at a time, which FDraining marks. Push
 * appends an item and schedules a drain if none is under way; the drain writes each item under its
 * user's write lock and then settles its task. If that lock is taken, the drain ends and the items
 * stay until Resume or a later Push schedules another.
 */
#include "TPushQueue.h"

#include "TUserBase.h"

void TPushTask::Wait() {
    std::unique_lock lock(FLock);
    FDone.wait(lock, [this] { return FFinished; });
}

bool TPushTask::WaitFor(int ms) {
    std::unique_lock lock(FLock);
    return FDone.wait_for(lock, std::chrono::milliseconds(ms), [this] { return FFinished; });
}

bool TPushTask::Written() const {
    std::lock_guard lock(FLock);
    return FWritten;
}

void TPushTask::Finish(bool written) {
    {
        std::lock_guard lock(FLock);
        // The first result stands; later calls change nothing.
        if (FFinished) return;
        FFinished = true;
        FWritten = written;
    }
    FDone.notify_all();
}

namespace {

void Settle(const TPushItem& item, bool written) {
    if (item.task) item.task->Finish(written);
}

} // namespace

bool TPushQueue::Push(TPushItem item, const TScheduler& schedule, const TWriter& write) {
    {
        std::lock_guard lock(FLock);
        if (FClosed) {
            Settle(item, false);
            return false;
        }
        FItems.push_back(std::move(item));
        // The drain clears FDraining under this same lock, so one still marked as running will
        // look at the queue again and find this item.
        if (FDraining) return true;
        FDraining = true;
    }
    Start(schedule, write);
    return true;
}

void TPushQueue::Resume(const TScheduler& schedule, const TWriter& write) {
    {
        std::lock_guard lock(FLock);
        if (FDraining || FItems.empty()) return;
        FDraining = true;
    }
    Start(schedule, write);
}

// write is copied into the job, since the drain may run after the caller's reference is gone.
void TPushQueue::Start(const TScheduler& schedule, const TWriter& write) {
    // The scheduler keeps the queue's owner alive until the drain has run.
    schedule([this, write] { Drain(write); });
}

void TPushQueue::Drain(const TWriter& write) {
    for (;;) {
        TPushItem item;
        std::unique_lock<std::mutex> userLock;
        {
            std::lock_guard lock(FLock);
            if (FItems.empty()) {
                FDraining = false;
                return;
            }
            // A response is being written: give the worker back. The writer resumes the queue
            // after it let go, and it cannot miss this, since it checks under FLock.
            userLock = std::unique_lock(FItems.front().user->writeLock, std::try_to_lock);
            if (!userLock.owns_lock()) {
                FDraining = false;
                return;
            }
            // Taken only once the write lock is held, so an item that has to wait keeps its place
            // at the front.
            item = std::move(FItems.front());
            FItems.pop_front();
        }
        // Stays false when write throws, so the task finishes as unwritten and the loop goes on to
        // the next item.
        bool written = false;
        try {
            written = write(item);
        } catch (...) {
            // A frame that cannot be written costs this recipient only.
        }
        userLock.unlock();
        Settle(item, written);
    }
}

void TPushQueue::Close() {
    // Swapped out so that tasks are settled without FLock. An item a drain has already taken is
    // not here; its own write decides its result.
    std::deque<TPushItem> dropped;
    {
        std::lock_guard lock(FLock);
        FClosed = true;
        dropped.swap(FItems);
    }
    for (const auto& item : dropped)
        Settle(item, false);
}

std::size_t TPushQueue::Pending() const {
    std::lock_guard lock(FLock);
    return FItems.size();
}
