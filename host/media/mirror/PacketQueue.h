// First-in first-out queue between the receiver's threads: an intrusive doubly linked list
// that never allocates, copies or frees elements. Each element embeds a QueueLink; the owner
// turns a returned link back into its record. Waiting on get or put is optional per queue.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

struct QueueLink {
    QueueLink* next = nullptr;
    QueueLink* prev = nullptr;
};

enum { PQ_WAIT_ON_GET = 1, PQ_WAIT_ON_PUT = 2 };
enum { PQ_OPT_MAX_COUNT = 0, PQ_OPT_ON_EMPTY, PQ_OPT_ON_FULL, PQ_OPT_ON_PUT, PQ_OPT_ON_GET, PQ_OPT_USER };

struct PacketQueue;
using PacketQueueValueFn = void (*)(void* value);
using PacketQueueLinkFn = void (*)(PacketQueue* queue, QueueLink* link);

struct PacketQueue {
    QueueLink head; // next: the oldest element, prev: the newest
    // Guards head, count, maxCount and the callbacks. Held only while the list changes or a
    // waiter tests its condition; the callbacks run without it, so they may use the queue.
    std::mutex lock;
    std::condition_variable notEmpty; // used with PQ_WAIT_ON_GET
    std::condition_variable notFull;  // used with PQ_WAIT_ON_PUT
    std::atomic<int> count{0};
    int maxCount = 65535;
    int flags = 0;
    PacketQueueValueFn onFull = nullptr;
    PacketQueueValueFn onEmpty = nullptr;
    PacketQueueLinkFn onPut = nullptr;
    PacketQueueLinkFn onGet = nullptr;
    void* onEmptyValue = nullptr;
    void* onFullValue = nullptr;
    std::atomic<int> abortGet{0};
    std::atomic<int> abortPut{0};
    void* userValue = nullptr; // the owner's; the queue never reads it

    bool IsFull() const { return count >= maxCount; }
    bool IsEmpty() const { return count == 0; }
};

int PacketQueueInit(PacketQueue* q, int flags);
// Options 0-5 as the PQ_OPT_ names; function options take the function as value. Any other
// option changes nothing.
void PacketQueueSetOption(PacketQueue* q, int option, void* value, void* value2);
int PacketQueuePut(QueueLink* link, PacketQueue* q);
// The oldest element, or null: at once on an empty non-waiting queue, after an abort on a
// waiting one.
QueueLink* PacketQueueGet(PacketQueue* q);
QueueLink* PacketQueueFirst(PacketQueue* q);
QueueLink* PacketQueueLast(PacketQueue* q);
bool PacketQueueIsEmpty(const PacketQueue* q);
int PacketQueueCount(const PacketQueue* q);
int PacketQueueFlags(const PacketQueue* q);
// Sets abortGet or abortPut and wakes the waiters, which then give up.
void PacketQueueAbort(PacketQueue* q, bool gets, bool puts);
// Elements still linked are the owner's to release first.
void PacketQueueDestroy(PacketQueue* q);
