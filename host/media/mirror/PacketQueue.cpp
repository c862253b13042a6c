/*
 * Implements a first-in, first-out queue that strings the caller's own QueueLink objects into a
 * ring, so it allocates nothing and a link has to outlive its stay. PacketQueuePut appends before
 * the head and PacketQueueGet takes the link after it, both under one lock. The flags given to
 * PacketQueueInit decide whether each side waits, and each wakes the other through a condition
 * variable. Callbacks run with the lock released, so they may call the queue again.
 */
#include "PacketQueue.h"

int PacketQueueInit(PacketQueue* q, int flags) {
    std::lock_guard lock(q->lock);
    // An empty ring is a head pointing at itself, which spares insertion and removal any null
    // case.
    q->head.next = q->head.prev = &q->head;
    q->count = 0;
    q->maxCount = 65535;
    q->flags = flags;
    return 0;
}

void PacketQueueSetOption(PacketQueue* q, int option, void* value, void* value2) {
    std::lock_guard lock(q->lock);
    switch (option) {
    case PQ_OPT_MAX_COUNT:
        // The number travels in the pointer value itself; nothing is dereferenced.
        q->maxCount = static_cast<int>(reinterpret_cast<intptr_t>(value));
        break;
    case PQ_OPT_ON_EMPTY:
        q->onEmpty = reinterpret_cast<PacketQueueValueFn>(value);
        q->onEmptyValue = value2;
        break;
    case PQ_OPT_ON_FULL:
        q->onFull = reinterpret_cast<PacketQueueValueFn>(value);
        q->onFullValue = value2;
        break;
    case PQ_OPT_ON_PUT:
        q->onPut = reinterpret_cast<PacketQueueLinkFn>(value);
        break;
    case PQ_OPT_ON_GET:
        q->onGet = reinterpret_cast<PacketQueueLinkFn>(value);
        break;
    case PQ_OPT_USER:
        q->userValue = value;
        break;
    default:
        break;
    }
}

int PacketQueuePut(QueueLink* link, PacketQueue* q) {
    PacketQueueValueFn onFull;
    void* onFullValue;
    PacketQueueLinkFn onPut;
    {
        std::unique_lock lock(q->lock);
        onFull = q->onFull;
        onFullValue = q->onFullValue;
        if (q->flags & PQ_WAIT_ON_PUT) {
            while (q->IsFull() && !q->abortPut) {
                if (onFull) {
                    lock.unlock();
                    onFull(onFullValue);
                    lock.lock();
                }
                // The condition is tested before sleeping, so room made by onFull, or by another
                // thread while the lock was free, is not missed.
                q->notFull.wait(lock, [q] { return !q->IsFull() || q->abortPut; });
            }
        } else if (q->IsFull() && onFull) {
            // Without PQ_WAIT_ON_PUT a full queue only triggers the callback; the link is then
            // appended even if no room was made.
            lock.unlock();
            onFull(onFullValue);
            lock.lock();
        }
        // An aborted wait also arrives here, so the link is queued in every case and the result is
        // 0.
        link->prev = q->head.prev;
        link->next = &q->head;
        q->head.prev->next = link;
        q->head.prev = link;
        ++q->count;
        onPut = q->onPut;
    }
    if (q->flags & PQ_WAIT_ON_GET) q->notEmpty.notify_one();
    // The lock is already released, so another thread may have taken the link before onPut sees
    // it.
    if (onPut) onPut(q, link);
    return 0;
}

QueueLink* PacketQueueGet(PacketQueue* q) {
    QueueLink* link;
    PacketQueueLinkFn onGet;
    {
        std::unique_lock lock(q->lock);
        if (q->IsEmpty()) {
            const PacketQueueValueFn onEmpty = q->onEmpty;
            void* const onEmptyValue = q->onEmptyValue;
            if (!(q->flags & PQ_WAIT_ON_GET)) {
                lock.unlock();
                if (onEmpty) onEmpty(onEmptyValue);
                // Returns null even if onEmpty has just put something in; the next call finds it.
                return nullptr;
            }
            while (q->IsEmpty() && !q->abortGet) {
                if (onEmpty) {
                    lock.unlock();
                    onEmpty(onEmptyValue);
                    lock.lock();
                }
                q->notEmpty.wait(lock, [q] { return !q->IsEmpty() || q->abortGet; });
            }
            // Reached empty only after an abort. Links still queued are handed out first, so a
            // reader drains the queue before it gets null.
            if (q->IsEmpty()) return nullptr;
        }
        link = q->head.next;
        link->next->prev = &q->head;
        q->head.next = link->next;
        // The link leaves with no pointers into the ring.
        link->next = link->prev = nullptr;
        --q->count;
        onGet = q->onGet;
    }
    if (q->flags & PQ_WAIT_ON_PUT) q->notFull.notify_one();
    if (onGet) onGet(q, link);
    return link;
}

// Only looks: the link stays queued, and another thread's PacketQueueGet may take it at any time.
QueueLink* PacketQueueFirst(PacketQueue* q) {
    std::lock_guard lock(q->lock);
    return q->IsEmpty() ? nullptr : q->head.next;
}

QueueLink* PacketQueueLast(PacketQueue* q) {
    std::lock_guard lock(q->lock);
    return q->IsEmpty() ? nullptr : q->head.prev;
}

// Takes no lock, so the answer may be outdated by the time it is used.
bool PacketQueueIsEmpty(const PacketQueue* q) {
    return q->count == 0;
}
int PacketQueueCount(const PacketQueue* q) {
    return q->count;
}
int PacketQueueFlags(const PacketQueue* q) {
    return q->flags;
}

void PacketQueueAbort(PacketQueue* q, bool gets, bool puts) {
    {
        // Setting the flags under the lock keeps a waiter from missing them between its test and
        // its sleep. Passing false leaves a flag as it was.
        std::lock_guard lock(q->lock);
        if (gets) q->abortGet = 1;
        if (puts) q->abortPut = 1;
    }
    q->notEmpty.notify_all();
    q->notFull.notify_all();
}

// Wakes waiting threads but does not wait for them to leave, and frees neither q nor the links
// still in it.
void PacketQueueDestroy(PacketQueue* q) {
    PacketQueueAbort(q, true, true);
}
