// Session messaging, process side: the hub ties the process's files in the session folder
// (SessionFiles), its window table (LocalWindows), its connections and I/O thread
// (IpcConnections, IoThread) together, and delivers sends and posts: a send to a window is
// queued to the window's owner thread (SendQueue), which serves it from its event loop or
// from inside its own waiting send, and the reply goes back to a waiting thread of this
// process or over the connection the send came on.
#include "IpcHub.h"

#include "AddressableWindow.h"
#include "IoThread.h"
#include "IpcConnections.h"
#include "IpcFrame.h"
#include "IpcLog.h"
#include "LocalWindows.h"
#include "SendQueue.h"
#include "SessionFiles.h"

#include <QCoreApplication>
#include <QFile>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace omx::platform::detail {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int MaxUnansweredSends = 64;

class Hub final : public FrameSink {
public:
    static Hub& Instance() {
        // Never destroyed: late calls during exit must find it alive. Its I/O thread is stopped
        // and joined as the process exits, before the objects made before the hub go, so it
        // hands no frame on while they do; a child forked without exec has no such thread.
        static Hub* hub = [] {
            auto* made = new Hub;
            static const pid_t maker = ::getpid();
            std::atexit([] {
                if (::getpid() == maker) Instance().FIo.Stop();
            });
            return made;
        }();
        return *hub;
    }

    WindowHandle Register(AddressableWindow* window, QString* error);
    void Unregister(WindowHandle handle);
    void UpdateCaption(WindowHandle handle, const QString& caption);
    WindowHandle Find(const QString& cls, const QString& caption);
    CallResult Call(WindowHandle handle, Op op, unsigned message, WParam wParam, LParam lParam,
                    int timeoutMs);
    bool Post(WindowHandle handle, unsigned message, WParam wParam, LParam lParam);
    int Broadcast(unsigned message, WParam wParam, LParam lParam);
    bool IsWindow(WindowHandle handle);
    void ServeSends() { Drain(CurrentQueue()); }
    bool TakePost(WindowHandle handle, PostedMessage* out) { return FWindows.TakePost(handle, out); }

    bool OnFrame(const std::shared_ptr<Connection>& conn, const Frame& frame) override;
    void OnDropped(const std::shared_ptr<Connection>& conn) override;

private:
    Hub() = default;

    bool EnsureProcess(QString* error);
    bool IsOwnHandle(WindowHandle handle) const { return FSerial != 0 && SerialOf(handle) == FSerial; }
    void WriteWindowsFile();
    std::shared_ptr<Connection> ConnectTo(quint32 serial);

    void RouteSend(SentItem item);
    void Deliver(const SentItem& item);
    void Reply(const SentItem& item, const CallResult& result);
    CallResult Wait(const std::shared_ptr<PendingCall>& call, std::optional<Clock::time_point> deadline);
    void Drain(const std::shared_ptr<ThreadQueue>& queue);

    SessionFiles FFiles;
    LocalWindows FWindows;
    IoThread FIo{*this};
    Connections FConnections{FIo};

    // Guards the one-time start of this process's endpoint; held across the start only.
    std::mutex FProcessMutex;
    std::atomic<quint32> FSerial{0};
    Fd FLock; // held for the process's life: its liveness in the session
    std::atomic<quint32> FNextIndex{0};

    // Sends to other processes awaiting a reply, by request id. Taken by senders and by the
    // I/O thread; nothing blocking happens under it.
    std::mutex FPendingMutex;
    std::unordered_map<quint64, std::shared_ptr<PendingCall>> FPending;
    std::atomic<quint64> FNextId{1};
};

// ---- process registration ------------------------------------------------------------------

bool Hub::EnsureProcess(QString* error) {
    std::lock_guard lock(FProcessMutex);
    if (FSerial != 0) return true;
    if (FFiles.Folder(error).isEmpty() || !FIo.Start(error)) return false;
    SessionFiles::Endpoint endpoint;
    if (!FFiles.ClaimEndpoint(&endpoint, error)) return false;
    FIo.Listen(std::move(endpoint.listener));
    FLock = std::move(endpoint.lock);
    FSerial = endpoint.serial;
    return true;
}

void Hub::WriteWindowsFile() {
    FFiles.WriteWindows(FSerial, [this] { return FWindows.Snapshot(); });
}

WindowHandle Hub::Register(AddressableWindow* window, QString* error) {
    if (!EnsureProcess(error)) return 0;
    const quint32 index = ++FNextIndex;
    if (index == 0) {
        if (error) *error = QStringLiteral("window handles of this process exhausted");
        return 0;
    }
    const WindowHandle handle = (quint64(FSerial) << 32) | index;
    FWindows.Add(handle, window, window->ClassName(), window->Caption());
    WriteWindowsFile();
    return handle;
}

void Hub::Unregister(WindowHandle handle) {
    const std::shared_ptr<ThreadQueue> queue = FWindows.Remove(handle);
    if (!queue) return;
    WriteWindowsFile();
    // Sends that were queued for the window fail now instead of waiting for nobody.
    std::vector<SentItem> orphans;
    {
        std::lock_guard lock(queue->mutex);
        for (auto it = queue->items.begin(); it != queue->items.end();) {
            if (it->target == handle) {
                orphans.push_back(std::move(*it));
                it = queue->items.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const SentItem& item : orphans)
        Reply(item, {});
}

void Hub::UpdateCaption(WindowHandle handle, const QString& caption) {
    if (FWindows.SetCaption(handle, caption)) WriteWindowsFile();
}

WindowHandle Hub::Find(const QString& cls, const QString& caption) {
    if (const WindowHandle own = FWindows.Find(cls, caption)) return own;
    for (const WindowRecord& w : FFiles.ReadOtherWindows(FSerial))
        if (Matches(w.cls, w.caption, cls, caption)) return w.handle;
    return 0;
}

bool Hub::IsWindow(WindowHandle handle) {
    if (handle == 0) return false;
    if (SerialOf(handle) == FSerial) return FWindows.Contains(handle);
    for (const WindowRecord& w : FFiles.ReadOtherWindows(FSerial, SerialOf(handle)))
        if (w.handle == handle) return true;
    return false;
}

std::shared_ptr<Connection> Hub::ConnectTo(quint32 serial) {
    QString error;
    if (FFiles.Folder(&error).isEmpty() || !FIo.Start(&error)) {
        qCWarning(lcIpc) << error;
        return nullptr;
    }
    return FConnections.ConnectTo(serial, QFile::encodeName(FFiles.ProcPath(serial, ".sock")));
}

// ---- delivery ---------------------------------------------------------------------------------

void Hub::Reply(const SentItem& item, const CallResult& result) {
    if (item.local) {
        Complete(item.local, result);
        return;
    }
    if (!item.remote) return;
    --item.remote->unanswered;
    Frame f;
    f.kind = quint32(Kind::Reply);
    f.id = item.remoteId;
    f.ok = result.ok ? 1 : 0;
    std::copy(std::begin(result.v), std::end(result.v), f.v);
    // The thread that ran the handler (the GUI thread, mostly) hands the socket only what it
    // takes at once and never waits for a peer that does not read: the I/O thread writes the
    // rest. A reply given just before the process ends (a quit request) still goes out.
    FConnections.Write(item.remote, f);
}

void Hub::RouteSend(SentItem item) {
    if (!FWindows.QueueSend(item)) Reply(item, {});
}

void Hub::Drain(const std::shared_ptr<ThreadQueue>& queue) {
    for (;;) {
        SentItem item;
        {
            std::lock_guard lock(queue->mutex);
            if (queue->items.empty()) return;
            item = std::move(queue->items.front());
            queue->items.pop_front();
        }
        Deliver(item);
    }
}

void Hub::Deliver(const SentItem& item) {
    AddressableWindow* window = FWindows.OwnedWindow(item.target);
    CallResult result;
    QString failure;
    if (window) {
        result.ok = true;
        try {
            const AddressableWindow::Ops& ops = window->WindowOps();
            switch (item.op) {
            case Op::Message:
                result.v[0] = window->Dispatch(item.message, item.wParam, item.lParam, &failure);
                break;
            case Op::IsVisible:
                result.v[0] = ops.isVisible && ops.isVisible() ? 1 : 0;
                break;
            case Op::Show:
            case Op::Hide:
                if (ops.setVisible) ops.setVisible(item.op == Op::Show);
                break;
            case Op::Rect:
                if (ops.physicalRect) {
                    const QRect r = ops.physicalRect();
                    result.v[0] = r.x();
                    result.v[1] = r.y();
                    result.v[2] = r.width();
                    result.v[3] = r.height();
                }
                break;
            }
        } catch (const std::exception& e) {
            result = {true, {}};
            failure = QString::fromUtf8(e.what());
        } catch (...) {
            result = {true, {}};
            failure = QStringLiteral("unknown exception");
        }
    }
    // The sender gets its answer first; the failure is reported after.
    Reply(item, result);
    if (!failure.isEmpty()) qCWarning(lcIpc) << "window" << Qt::hex << item.target << "failed:" << failure;
}

CallResult Hub::Wait(const std::shared_ptr<PendingCall>& call, std::optional<Clock::time_point> deadline) {
    ThreadQueue& q = *call->waiter;
    std::unique_lock lock(q.mutex);
    for (;;) {
        if (call->done) return call->result;
        if (!q.items.empty()) {
            // Serve sends to this thread's own windows while waiting (not posts, not timers).
            SentItem item = std::move(q.items.front());
            q.items.pop_front();
            lock.unlock();
            Deliver(item);
            lock.lock();
            continue;
        }
        if (!deadline) {
            q.cv.wait(lock);
        } else if (q.cv.wait_until(lock, *deadline) == std::cv_status::timeout && !call->done &&
                   q.items.empty()) {
            call->done = true; // a reply that still comes is dropped
            return {};
        }
    }
}

CallResult Hub::Call(WindowHandle handle, Op op, unsigned message, WParam wParam, LParam lParam,
                     int timeoutMs) {
    if (handle == 0) return {};
    std::optional<Clock::time_point> deadline;
    if (timeoutMs >= 0) deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::shared_ptr<ThreadQueue> me = CurrentQueue();
    SentItem item;
    item.target = handle;
    item.op = op;
    item.message = message;
    item.wParam = wParam;
    item.lParam = lParam;

    if (IsOwnHandle(handle)) {
        const LocalWindows::Owner owner = FWindows.OwnerOf(handle);
        if (owner == LocalWindows::Owner::Gone) return {};
        auto call = std::make_shared<PendingCall>(me);
        item.local = call;
        if (owner == LocalWindows::Owner::ThisThread) {
            // Like a window procedure called directly: no queue, no wait.
            Deliver(item);
            std::lock_guard lock(me->mutex);
            return call->result;
        }
        RouteSend(std::move(item));
        return Wait(call, deadline);
    }

    const std::shared_ptr<Connection> conn = ConnectTo(SerialOf(handle));
    if (!conn) return {};
    auto call = std::make_shared<PendingCall>(me, conn.get());
    const quint64 id = FNextId++;
    {
        std::lock_guard lock(FPendingMutex);
        FPending[id] = call;
    }
    // OnDropped() sees the connection marked dead before it fails the pending calls: either
    // it saw ours or we see the mark here.
    Frame f;
    f.kind = quint32(Kind::Send);
    f.op = quint32(op);
    f.message = message;
    f.id = id;
    f.target = handle;
    f.wParam = wParam;
    f.lParam = lParam;
    if (conn->dead || !FConnections.Write(conn, f)) {
        std::lock_guard lock(FPendingMutex);
        FPending.erase(id);
        return {};
    }
    CallResult result = Wait(call, deadline);
    std::lock_guard lock(FPendingMutex);
    FPending.erase(id);
    return result;
}

bool Hub::Post(WindowHandle handle, unsigned message, WParam wParam, LParam lParam) {
    if (handle == 0) return false;
    if (IsOwnHandle(handle)) return FWindows.QueuePost(handle, {message, wParam, lParam});
    const std::shared_ptr<Connection> conn = ConnectTo(SerialOf(handle));
    if (!conn) return false;
    Frame f;
    f.kind = quint32(Kind::Post);
    f.message = message;
    f.target = handle;
    f.wParam = wParam;
    f.lParam = lParam;
    return FConnections.Write(conn, f);
}

int Hub::Broadcast(unsigned message, WParam wParam, LParam lParam) {
    std::vector<WindowHandle> targets = FWindows.Handles();
    for (const WindowRecord& w : FFiles.ReadOtherWindows(FSerial))
        targets.push_back(w.handle);
    int reached = 0;
    for (WindowHandle h : targets)
        if (Post(h, message, wParam, lParam)) ++reached;
    return reached;
}

// ---- frames from other processes, on the I/O thread --------------------------------------------

bool Hub::OnFrame(const std::shared_ptr<Connection>& conn, const Frame& f) {
    switch (Kind(f.kind)) {
    case Kind::Send: {
        if (conn->outgoing || f.op > quint32(Op::Rect)) break;
        // A process waits for each of its sends: more unanswered ones than it has threads
        // is a flood that would only pile up in the windows' queues.
        if (++conn->unanswered > MaxUnansweredSends) {
            qCWarning(lcIpc) << "dropped process" << conn->peerPid << "for more than" << MaxUnansweredSends
                             << "sends unanswered";
            return false;
        }
        SentItem item;
        item.target = f.target;
        item.op = Op(f.op);
        item.message = f.message;
        item.wParam = f.wParam;
        item.lParam = f.lParam;
        item.remote = conn;
        item.remoteId = f.id;
        RouteSend(std::move(item));
        return true;
    }
    case Kind::Post:
        if (conn->outgoing) break;
        FWindows.QueuePost(f.target, {f.message, f.wParam, f.lParam}); // a vanished window drops the post
        return true;
    case Kind::Reply: {
        if (!conn->outgoing) break;
        std::shared_ptr<PendingCall> call;
        {
            std::lock_guard lock(FPendingMutex);
            const auto it = FPending.find(f.id);
            if (it == FPending.end()) return true; // late reply of a timed-out send
            call = it->second;
            FPending.erase(it);
        }
        CallResult r;
        r.ok = f.ok != 0;
        std::copy(std::begin(f.v), std::end(f.v), r.v);
        Complete(call, r);
        return true;
    }
    }
    qCWarning(lcIpc) << "dropped a connection sending an unexpected frame kind" << f.kind;
    return false;
}

void Hub::OnDropped(const std::shared_ptr<Connection>& conn) {
    FConnections.Forget(conn);
    std::vector<std::shared_ptr<PendingCall>> failed;
    {
        std::lock_guard lock(FPendingMutex);
        for (auto it = FPending.begin(); it != FPending.end();) {
            if (it->second->conn == conn.get()) {
                failed.push_back(it->second);
                it = FPending.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& call : failed)
        Complete(call, {});
}

} // namespace

QEvent::Type SendWakeEvent() {
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}
QEvent::Type PostWakeEvent() {
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}
void ServeSends() {
    Hub::Instance().ServeSends();
}
bool TakePost(WindowHandle handle, PostedMessage* out) {
    return Hub::Instance().TakePost(handle, out);
}

WindowHandle RegisterWindow(AddressableWindow* window, QString* error) {
    return Hub::Instance().Register(window, error);
}
void UnregisterWindow(WindowHandle handle) {
    Hub::Instance().Unregister(handle);
}
void UpdateCaption(WindowHandle handle, const QString& caption) {
    Hub::Instance().UpdateCaption(handle, caption);
}
WindowHandle FindWindow(const QString& className, const QString& caption) {
    return Hub::Instance().Find(className, caption);
}
CallResult Call(WindowHandle handle, Op op, unsigned message, WParam wParam, LParam lParam, int timeoutMs) {
    return Hub::Instance().Call(handle, op, message, wParam, lParam, timeoutMs);
}
bool Post(WindowHandle handle, unsigned message, WParam wParam, LParam lParam) {
    return Hub::Instance().Post(handle, message, wParam, lParam);
}
int Broadcast(unsigned message, WParam wParam, LParam lParam) {
    return Hub::Instance().Broadcast(message, wParam, lParam);
}
bool IsWindow(WindowHandle handle) {
    return Hub::Instance().IsWindow(handle);
}

} // namespace omx::platform::detail
