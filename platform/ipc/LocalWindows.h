// The table of this process's addressable windows: each with its owner thread's send queue
// and its queue of posted messages. Sends and posts to a window are handed to its owner
// thread here, under the table's lock, so a window cannot go between lookup and hand-over.
#pragma once

#include "SendQueue.h"
#include "WindowRecord.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace omx::platform::detail {

class LocalWindows {
public:
    void Add(WindowHandle handle, AddressableWindow* window, const QString& cls, const QString& caption);
    // The owner's queue of the removed window; null when it was not registered.
    std::shared_ptr<ThreadQueue> Remove(WindowHandle handle);
    bool SetCaption(WindowHandle handle, const QString& caption);

    std::vector<WindowRecord> Snapshot();
    std::vector<WindowHandle> Handles();
    WindowHandle Find(const QString& cls, const QString& caption);
    bool Contains(WindowHandle handle);

    enum class Owner { Gone, ThisThread, OtherThread };
    Owner OwnerOf(WindowHandle handle);
    // The window, when it is registered and the calling thread owns it; null otherwise.
    AddressableWindow* OwnedWindow(WindowHandle handle);

    // Queues the send to the owner thread and wakes it (from its event loop, or inside its
    // own waiting send). False, with `item` untouched, when the window is gone.
    bool QueueSend(SentItem& item);
    // Queues the posted message for the window and wakes its owner; false when it is gone.
    bool QueuePost(WindowHandle handle, const PostedMessage& post);
    bool TakePost(WindowHandle handle, PostedMessage* out);

private:
    // `window` is only dereferenced on its owner's thread (the thread of `queue`) or under
    // FMutex to post to it; its destructor unregisters it first.
    struct Entry {
        AddressableWindow* window = nullptr;
        std::shared_ptr<ThreadQueue> queue;
        QString cls;
        QString caption;
        std::deque<PostedMessage> posts; // oldest first; one wake-up event each
    };

    // Guards FWindows. Taken by the owners (register, unregister, delivery), by senders and
    // by the I/O thread to route; never held while writing to a socket or running a handler.
    std::mutex FMutex;
    std::map<WindowHandle, Entry> FWindows;
};

} // namespace omx::platform::detail
