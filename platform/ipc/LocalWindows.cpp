/*
 * Maps window handles to entries that tie each window to its owner's send queue and its own posts.
 * Senders on any thread look a handle up and leave work in the entry, then wake the owner, which
 * collects it on its own thread. A send goes into the queue shared by all windows of that thread,
 * while a post stays with its window and disappears with it. One mutex covers every lookup and
 * change, so a handle's state cannot shift halfway through a call.
 */
#include "LocalWindows.h"

#include "AddressableWindow.h"

#include <QCoreApplication>

namespace omx::platform::detail {

void LocalWindows::Add(WindowHandle handle, AddressableWindow* window, const QString& cls,
                       const QString& caption) {
    std::lock_guard lock(FMutex);
    // CurrentQueue() is evaluated here, so the thread that registers the window becomes its owner.
    // Assigning to an existing handle would replace the entry and drop its pending posts.
    FWindows[handle] = Entry{window, CurrentQueue(), cls, caption, {}};
}

std::shared_ptr<ThreadQueue> LocalWindows::Remove(WindowHandle handle) {
    std::lock_guard lock(FMutex);
    const auto it = FWindows.find(handle);
    if (it == FWindows.end()) return nullptr;
    // Copied before the erase, which destroys the entry and its reference; the caller can then
    // still deal with sends left in the queue.
    std::shared_ptr<ThreadQueue> queue = it->second.queue;
    FWindows.erase(it);
    return queue;
}

bool LocalWindows::SetCaption(WindowHandle handle, const QString& caption) {
    std::lock_guard lock(FMutex);
    const auto it = FWindows.find(handle);
    if (it == FWindows.end()) return false;
    it->second.caption = caption;
    return true;
}

std::vector<WindowRecord> LocalWindows::Snapshot() {
    std::vector<WindowRecord> list;
    std::lock_guard lock(FMutex);
    for (const auto& [handle, w] : FWindows)
        list.push_back({handle, w.cls, w.caption});
    return list;
}

std::vector<WindowHandle> LocalWindows::Handles() {
    std::vector<WindowHandle> handles;
    std::lock_guard lock(FMutex);
    for (const auto& [handle, w] : FWindows)
        handles.push_back(handle);
    return handles;
}

WindowHandle LocalWindows::Find(const QString& cls, const QString& caption) {
    std::lock_guard lock(FMutex);
    // The map iterates in ascending handle order, so when several windows match, the lowest handle
    // wins.
    for (const auto& [handle, w] : FWindows)
        if (Matches(w.cls, w.caption, cls, caption)) return handle;
    return 0;
}

bool LocalWindows::Contains(WindowHandle handle) {
    std::lock_guard lock(FMutex);
    return FWindows.count(handle) != 0;
}

LocalWindows::Owner LocalWindows::OwnerOf(WindowHandle handle) {
    const std::shared_ptr<ThreadQueue> me = CurrentQueue();
    std::lock_guard lock(FMutex);
    const auto it = FWindows.find(handle);
    if (it == FWindows.end()) return Owner::Gone;
    // Ownership is decided by queue identity: two windows created on one thread share a queue and
    // both give ThisThread there. The answer can be outdated once the lock is released, except
    // that a window of the calling thread is unregistered by that same thread.
    return it->second.queue == me ? Owner::ThisThread : Owner::OtherThread;
}

AddressableWindow* LocalWindows::OwnedWindow(WindowHandle handle) {
    const std::shared_ptr<ThreadQueue> me = CurrentQueue();
    std::lock_guard lock(FMutex);
    const auto it = FWindows.find(handle);
    return it != FWindows.end() && it->second.queue == me ? it->second.window : nullptr;
}

bool LocalWindows::QueueSend(SentItem& item) {
    std::lock_guard lock(FMutex);
    const auto it = FWindows.find(item.target);
    if (it == FWindows.end()) return false;
    std::shared_ptr<ThreadQueue> queue = it->second.queue;
    {
        // Lock order is table first, then queue. Code that needs both must keep it, or two threads
        // could each hold the lock the other wants.
        std::lock_guard qlock(queue->mutex);
        queue->items.push_back(std::move(item));
    }
    queue->cv.notify_all(); // an owner waiting in its own send serves it from there
    QCoreApplication::postEvent(it->second.window, new QEvent(SendWakeEvent()));
    return true;
}

bool LocalWindows::QueuePost(WindowHandle handle, const PostedMessage& post) {
    std::lock_guard lock(FMutex);
    const auto it = FWindows.find(handle);
    if (it == FWindows.end()) return false;
    // Stored before the event is posted, so the owner finds the message when it wakes. Three posts
    // make three entries and three events, each event taking one.
    it->second.posts.push_back(post);
    // Under the lock: the window cannot be destroyed between the lookup and the post.
    QCoreApplication::postEvent(it->second.window, new QEvent(PostWakeEvent()));
    return true;
}

bool LocalWindows::TakePost(WindowHandle handle, PostedMessage* out) {
    std::lock_guard lock(FMutex);
    const auto it = FWindows.find(handle);
    // A wake-up can find nothing to take; false tells the caller to run no handler.
    if (it == FWindows.end() || it->second.posts.empty()) return false;
    *out = it->second.posts.front();
    it->second.posts.pop_front();
    return true;
}

} // namespace omx::platform::detail
