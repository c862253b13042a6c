// The pushes waiting for one device connection. A push never waits for a busy connection on a
// pool worker: it queues here, and whoever holds the connection's user's write lock when a
// push arrives (a response being written) resumes the queue once it let go. So a device that
// downloads a large answer still gets every broadcast, in order, right after the answer.
#pragma once

#include <QStringList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class TUserBase;

// One queued push as its caller sees it: EmitAsync's task. Any thread may wait for it.
class TPushTask {
public:
    // Until the frame was written or given up.
    void Wait();
    // The same, for at most ms; false when it is still pending.
    bool WaitFor(int ms);
    // After the wait: the whole frame went out.
    bool Written() const;

    // Settles the task and wakes its waiters; the first call counts.
    void Finish(bool written);

private:
    // Guards the two flags; taken by the writer that settles the task and by waiters. Nothing
    // else is done while it is held.
    mutable std::mutex FLock;
    std::condition_variable FDone;
    bool FFinished = false;
    bool FWritten = false;
};
using TPushTaskPtr = std::shared_ptr<TPushTask>;

// A push frame before its counter is stamped: the body is serialised once and shared by every
// recipient of a broadcast; the files are opened by each write.
struct TPushItem {
    // The user the frame is for. The course frees its users only after the server stopped,
    // which empties every queue and waits for the writers first.
    TUserBase* user = nullptr;
    qint32 command = 0;
    std::shared_ptr<const std::string> body;
    std::shared_ptr<const QStringList> files; // null without files
    TPushTaskPtr task;                        // null when nobody waits
};

class TPushQueue {
public:
    // Writes one item with the user's write lock held; true when the frame went out whole.
    using TWriter = std::function<bool(const TPushItem&)>;
    // Hands a drain to a pool worker (at once, or with the rest of a broadcast), keeping the
    // queue's owner alive until it has run.
    using TScheduler = std::function<void(std::function<void()>)>;

    // Queues the item and starts a drain unless one runs. False (the item settled as not
    // written) once the queue is closed.
    bool Push(TPushItem item, const TScheduler& schedule, const TWriter& write);
    // A writer of responses let go of the user's write lock: a drain that gave way to it
    // goes on.
    void Resume(const TScheduler& schedule, const TWriter& write);
    // The connection ended: every waiting item is given up and later ones are refused.
    void Close();
    // Items not written yet.
    std::size_t Pending() const;

private:
    void Drain(const TWriter& write);
    void Start(const TScheduler& schedule, const TWriter& write);

    // Guards the queue and the two flags. Taken by callers of Push, Resume and Close and by the
    // drain between two writes. While it is held a drain only tries a write lock, never waits
    // for one; no socket is written and no other lock is taken.
    mutable std::mutex FLock;
    std::deque<TPushItem> FItems;
    bool FDraining = false;
    bool FClosed = false;
};
