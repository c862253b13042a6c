// First-in first-out queue between the receiver's threads. It owns the elements it holds;
// waiting on get or put is optional per queue.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

template <typename T> class PacketQueue {
public:
    // Flags: a get waits for an element; a put waits below the maximum.
    static constexpr int kWaitOnGet = 1;
    static constexpr int kWaitOnPut = 2;

    // maxCount is what a waiting put waits below and what counts as full; a queue that does
    // not wait on put takes every element and tells onFull.
    explicit PacketQueue(int maxCount = 65535, int flags = 0) : FMaxCount(maxCount), FFlags(flags) {}
    // Waiters give up; the elements still held go.
    ~PacketQueue() { Abort(true, true); }
    PacketQueue(const PacketQueue&) = delete;
    PacketQueue& operator=(const PacketQueue&) = delete;

    // Told, without the queue's lock, when a get finds it empty and a put finds it full.
    void OnEmpty(std::function<void()> callback) {
        std::lock_guard lock(FLock);
        FOnEmpty = std::move(callback);
    }
    void OnFull(std::function<void()> callback) {
        std::lock_guard lock(FLock);
        FOnFull = std::move(callback);
    }

    void Put(std::unique_ptr<T> element) {
        {
            std::unique_lock lock(FLock);
            if (Full()) {
                const std::function<void()> onFull = FOnFull;
                if (onFull) {
                    lock.unlock();
                    onFull();
                    lock.lock();
                }
                if (FFlags & kWaitOnPut) FNotFull.wait(lock, [this] { return !Full() || FAbortPut; });
            }
            FElements.push_back(std::move(element));
        }
        if (FFlags & kWaitOnGet) FNotEmpty.notify_one();
    }

    // The oldest element, or null: at once on an empty non-waiting queue, after an abort on a
    // waiting one.
    std::unique_ptr<T> Get() {
        std::unique_ptr<T> element;
        {
            std::unique_lock lock(FLock);
            if (FElements.empty()) {
                const std::function<void()> onEmpty = FOnEmpty;
                if (onEmpty) {
                    lock.unlock();
                    onEmpty();
                    lock.lock();
                }
                if (!(FFlags & kWaitOnGet)) return nullptr;
                FNotEmpty.wait(lock, [this] { return !FElements.empty() || FAbortGet; });
                if (FElements.empty()) return nullptr;
            }
            element = std::move(FElements.front());
            FElements.pop_front();
        }
        if (FFlags & kWaitOnPut) FNotFull.notify_one();
        return element;
    }

    // The oldest and the newest element, left in the queue; null when it is empty.
    const T* First() const {
        std::lock_guard lock(FLock);
        return FElements.empty() ? nullptr : FElements.front().get();
    }
    const T* Last() const {
        std::lock_guard lock(FLock);
        return FElements.empty() ? nullptr : FElements.back().get();
    }

    int Count() const {
        std::lock_guard lock(FLock);
        return int(FElements.size());
    }
    bool IsEmpty() const { return Count() == 0; }
    int MaxCount() const { return FMaxCount; }

    // Wakes the waiters of gets, puts or both, which then give up.
    void Abort(bool gets, bool puts) {
        {
            std::lock_guard lock(FLock);
            FAbortGet = FAbortGet || gets;
            FAbortPut = FAbortPut || puts;
        }
        FNotEmpty.notify_all();
        FNotFull.notify_all();
    }

private:
    bool Full() const { return int(FElements.size()) >= FMaxCount; }

    const int FMaxCount;
    const int FFlags;
    // FLock guards the elements, the callbacks and the abort flags. It is held only while the
    // elements change or a waiter tests its condition; callbacks run without it, so they may
    // use the queue.
    mutable std::mutex FLock;
    std::condition_variable FNotEmpty; // used with kWaitOnGet
    std::condition_variable FNotFull;  // used with kWaitOnPut
    std::deque<std::unique_ptr<T>> FElements;
    std::function<void()> FOnEmpty;
    std::function<void()> FOnFull;
    bool FAbortGet = false;
    bool FAbortPut = false;
};
