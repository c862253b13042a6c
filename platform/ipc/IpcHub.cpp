// Session messaging, process side.
//
// Layout of the runtime folder: procs/<serial>.lock (held by the live process with an
// open-file-description lock, so liveness survives pid reuse and kill -9),
// procs/<serial>.sock (its endpoint) and procs/<serial>.windows (its windows as JSON,
// replaced by rename). A window handle is the process serial in the high 32 bits and the
// process's own window count in the low 32 bits; serials come from one locked counter file,
// so no handle is given out twice in a session.
//
// Each connection carries requests (send, post) from the side that connected and replies
// back. One I/O thread per process reads every connection; sends are queued to the owner
// thread of the target window, which serves them from its event loop, or from inside its
// own waiting send (so two programs can send to each other while both wait).
#include "IpcHub.h"

#include "AddressableWindow.h"
#include "IpcLog.h"
#include "RuntimeDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace omx::platform::detail {

namespace {

using Clock = std::chrono::steady_clock;

constexpr quint32 FrameMagic = 0x4f4d5831; // "OMX1"
constexpr int WriteTimeoutMs = 1000;       // a peer that reads nothing for this long is dropped

enum class Kind : quint32 { Send = 1, Post = 2, Reply = 3 };

// Both ends run on the same machine, so the frame is sent in native layout.
struct Frame {
    quint32 magic = FrameMagic;
    quint32 kind = 0;
    quint32 op = 0;
    quint32 message = 0;
    quint64 id = 0;
    quint64 target = 0;
    quint64 wParam = 0;
    qint64 lParam = 0;
    qint64 v[4] = {};
    quint32 ok = 0;
    quint32 reserved = 0;
};
static_assert(std::is_trivially_copyable_v<Frame>);

QString ErrnoText(int err) {
    return QString::fromLocal8Bit(strerror(err));
}

quint32 SerialOf(WindowHandle h) {
    return quint32(h >> 32);
}

bool AsciiEqualNoCase(const QString& a, const QString& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= 'A' && x <= 'Z') x = char16_t(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char16_t(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool Matches(const QString& cls, const QString& caption, const QString& wantCls, const QString& wantCaption) {
    return (wantCls.isNull() || AsciiEqualNoCase(cls, wantCls)) &&
           (wantCaption.isNull() || AsciiEqualNoCase(caption, wantCaption));
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

enum class LockState { Free, Held, Missing, Error };

LockState ProbeLock(const QByteArray& path) {
    Fd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) return errno == ENOENT ? LockState::Missing : LockState::Error;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (::fcntl(fd.get(), F_OFD_GETLK, &fl) != 0) return LockState::Error;
    return fl.l_type == F_UNLCK ? LockState::Free : LockState::Held;
}

bool PeerIsSameUser(int fd) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::getuid();
}

// ---- per-thread queue of sent messages ------------------------------------------------

struct Connection;
struct PendingCall;

struct SentItem {
    WindowHandle target = 0;
    Op op = Op::Message;
    unsigned message = 0;
    WParam wParam = 0;
    LParam lParam = 0;
    std::shared_ptr<PendingCall> local; // an in-process sender waits on this
    std::shared_ptr<Connection> remote; // or the reply goes back on this connection
    quint64 remoteId = 0;
};

// Sends waiting for one thread's windows, and the wake-up of that thread while it waits for
// its own send. The mutex guards `items` and the result fields of the calls this thread
// waits for; nothing blocking happens under it.
struct ThreadQueue {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<SentItem> items;
};

std::shared_ptr<ThreadQueue> CurrentQueue() {
    thread_local std::shared_ptr<ThreadQueue> queue = std::make_shared<ThreadQueue>();
    return queue;
}

struct PendingCall {
    explicit PendingCall(std::shared_ptr<ThreadQueue> waiter, const Connection* conn = nullptr)
        : waiter(std::move(waiter)), conn(conn) {}
    const std::shared_ptr<ThreadQueue> waiter;
    const Connection* const conn; // identity only: fails with this connection
    bool done = false;            // guarded by waiter->mutex
    CallResult result;            // guarded by waiter->mutex
};

void Complete(const std::shared_ptr<PendingCall>& call, const CallResult& result) {
    {
        std::lock_guard lock(call->waiter->mutex);
        if (call->done) return;
        call->done = true;
        call->result = result;
    }
    call->waiter->cv.notify_all();
}

// ---- connections --------------------------------------------------------------------------

struct Connection {
    Connection(int fd, bool outgoing, quint32 peerSerial)
        : fd(fd), outgoing(outgoing), peerSerial(peerSerial) {}
    ~Connection() { ::close(fd); }
    const int fd;
    const bool outgoing;
    const quint32 peerSerial;
    std::mutex writeMutex; // one frame at a time on the stream
    std::atomic<bool> dead{false};
    QByteArray inbox; // the I/O thread's alone
};

class Hub {
public:
    static Hub& Instance() {
        // Never destroyed: the I/O thread and late calls during exit must find it alive.
        static Hub* hub = new Hub;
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
    bool TakePost(WindowHandle handle, PostedMessage* out);

private:
    // `window` is only dereferenced on its owner's thread (the thread of `queue`) or under
    // windowsMutex_ to post to it; its destructor unregisters it first.
    struct LocalWindow {
        AddressableWindow* window = nullptr;
        std::shared_ptr<ThreadQueue> queue;
        QString cls;
        QString caption;
        std::deque<PostedMessage> posts; // oldest first; one wake-up event each
    };
    struct RemoteWindow {
        WindowHandle handle;
        QString cls;
        QString caption;
    };

    Hub() = default;

    bool EnsureSession(QString* error);
    bool EnsureProcess(QString* error);
    bool EnsureIoThread(QString* error);
    quint32 NextSerial(QString* error);
    void WriteWindowsFile();
    std::vector<RemoteWindow> ReadRemoteWindows(quint32 onlySerial = 0);
    QString ProcPath(quint32 serial, const char* suffix) const;

    std::shared_ptr<Connection> ConnectTo(quint32 serial);
    bool Write(const std::shared_ptr<Connection>& conn, const Frame& frame);
    void Kill(const std::shared_ptr<Connection>& conn);
    void AddConnection(const std::shared_ptr<Connection>& conn);

    void RouteSend(SentItem item);
    void Deliver(const SentItem& item);
    void Reply(const SentItem& item, const CallResult& result);
    CallResult Wait(const std::shared_ptr<PendingCall>& call, std::optional<Clock::time_point> deadline);
    void Drain(const std::shared_ptr<ThreadQueue>& queue);
    bool PostLocal(WindowHandle handle, unsigned message, WParam wParam, LParam lParam);

    void IoLoop();
    void Accept(int listenFd);
    bool ReadFrom(const std::shared_ptr<Connection>& conn);
    bool HandleFrame(const std::shared_ptr<Connection>& conn, const Frame& frame);
    void Drop(const std::shared_ptr<Connection>& conn);

    // Session folder and this process's endpoint, set once under sessionMutex_.
    std::mutex sessionMutex_;
    QString procsDir_;
    std::atomic<quint32> serial_{0};
    int lockFd_ = -1;
    std::atomic<quint32> nextIndex_{0};

    // Windows of this process. Guards windows_; taken by the owners (register, unregister,
    // delivery) and by the I/O thread to route; never held while writing to a socket.
    std::mutex windowsMutex_;
    std::map<WindowHandle, LocalWindow> windows_;
    std::mutex fileMutex_; // orders rewrites of the windows file

    // Outgoing connections by peer serial; connecting happens under the lock so one sender
    // never ends up with two streams (and two orders) to one peer.
    std::mutex outMutex_;
    std::map<quint32, std::shared_ptr<Connection>> outgoing_;

    // Sends awaiting a reply, by request id.
    std::mutex pendingMutex_;
    std::unordered_map<quint64, std::shared_ptr<PendingCall>> pending_;
    std::atomic<quint64> nextId_{1};

    // What the I/O thread polls; guarded by ioMutex_.
    std::mutex ioMutex_;
    std::vector<std::shared_ptr<Connection>> connections_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    bool ioStarted_ = false;
};

// ---- session and process registration ----------------------------------------------------

QString Hub::ProcPath(quint32 serial, const char* suffix) const {
    return procsDir_ + u'/' + QString::number(serial) + QLatin1String(suffix);
}

bool Hub::EnsureSession(QString* error) {
    if (!procsDir_.isEmpty()) return true;
    const QString dir = RuntimeDir(error);
    if (dir.isEmpty()) return false;
    const QString procs = dir + QStringLiteral("/procs");
    if (!EnsurePrivateDir(procs, error)) return false;
    procsDir_ = procs;
    return true;
}

quint32 Hub::NextSerial(QString* error) {
    const QByteArray path = QFile::encodeName(procsDir_ + QStringLiteral("/serial.ctr"));
    Fd fd(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) {
        if (error)
            *error = QStringLiteral("cannot open %1: %2").arg(QFile::decodeName(path), ErrnoText(errno));
        return 0;
    }
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    while (::fcntl(fd.get(), F_OFD_SETLKW, &fl) != 0) {
        if (errno != EINTR) {
            if (error)
                *error = QStringLiteral("cannot lock %1: %2").arg(QFile::decodeName(path), ErrnoText(errno));
            return 0;
        }
    }
    char buf[32] = {};
    const ssize_t n = ::pread(fd.get(), buf, sizeof buf - 1, 0);
    bool parsed = false;
    qulonglong last = n > 0 ? QByteArray(buf, int(n)).trimmed().toULongLong(&parsed) : 0;
    if (n > 0 && !parsed) {
        // A damaged counter restarts above every serial still on disk.
        qCWarning(lcIpc) << "damaged serial counter" << path << "- restarting above the live serials";
        last = 0;
        const QStringList names = QDir(procsDir_).entryList({QStringLiteral("*.lock")}, QDir::Files);
        for (const QString& name : names)
            last = std::max(last, name.section(u'.', 0, 0).toULongLong());
    }
    if (last >= 0xFFFFFFFFull) {
        if (error) *error = QStringLiteral("window serials exhausted in %1").arg(procsDir_);
        return 0;
    }
    const quint32 next = quint32(last + 1);
    const QByteArray text = QByteArray::number(next).rightJustified(10, '0') + '\n';
    if (::pwrite(fd.get(), text.constData(), size_t(text.size()), 0) != text.size()) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(QFile::decodeName(path), ErrnoText(errno));
        return 0;
    }
    return next;
}

bool Hub::EnsureIoThread(QString* error) {
    std::lock_guard lock(ioMutex_);
    if (ioStarted_) return true;
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        if (error) *error = QStringLiteral("eventfd: %1").arg(ErrnoText(errno));
        return false;
    }
    std::thread([this] { IoLoop(); }).detach();
    ioStarted_ = true;
    return true;
}

bool Hub::EnsureProcess(QString* error) {
    std::lock_guard lock(sessionMutex_);
    if (serial_ != 0) return true;
    if (!EnsureSession(error) || !EnsureIoThread(error)) return false;
    const quint32 serial = NextSerial(error);
    if (serial == 0) return false;

    const QByteArray lockPath = QFile::encodeName(ProcPath(serial, ".lock"));
    Fd lockFd(::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (lockFd.get() < 0 || ::fcntl(lockFd.get(), F_OFD_SETLK, &fl) != 0) {
        if (error)
            *error = QStringLiteral("cannot hold %1: %2").arg(QFile::decodeName(lockPath), ErrnoText(errno));
        return false;
    }

    const QByteArray sockPath = QFile::encodeName(ProcPath(serial, ".sock"));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (size_t(sockPath.size()) >= sizeof addr.sun_path) {
        if (error) *error = QStringLiteral("socket path too long: %1").arg(QFile::decodeName(sockPath));
        return false;
    }
    std::memcpy(addr.sun_path, sockPath.constData(), size_t(sockPath.size()));
    Fd listenFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    ::unlink(sockPath.constData());
    if (listenFd.get() < 0 || ::bind(listenFd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd.get(), 64) != 0) {
        if (error)
            *error =
                QStringLiteral("cannot listen on %1: %2").arg(QFile::decodeName(sockPath), ErrnoText(errno));
        return false;
    }
    {
        std::lock_guard ioLock(ioMutex_);
        listenFd_ = listenFd.release();
    }
    const quint64 one = 1;
    [[maybe_unused]] ssize_t w = ::write(wakeFd_, &one, sizeof one);
    lockFd_ = lockFd.release();
    serial_ = serial;

    // Leave no files behind on a normal exit; after a crash the next scan removes them.
    static QByteArray files[3];
    files[0] = QFile::encodeName(ProcPath(serial, ".windows"));
    files[1] = sockPath;
    files[2] = lockPath;
    std::atexit([] {
        for (const QByteArray& f : files)
            ::unlink(f.constData());
    });
    return true;
}

void Hub::WriteWindowsFile() {
    std::lock_guard fileLock(fileMutex_);
    QJsonArray list;
    {
        std::lock_guard lock(windowsMutex_);
        for (const auto& [handle, w] : windows_)
            list.append(QJsonObject{{QStringLiteral("h"), QString::number(handle)},
                                    {QStringLiteral("class"), w.cls},
                                    {QStringLiteral("caption"), w.caption}});
    }
    const QJsonObject root{{QStringLiteral("pid"), qint64(::getpid())}, {QStringLiteral("windows"), list}};
    const QString path = ProcPath(serial_, ".windows");
    QFile tmp(path + QStringLiteral(".tmp"));
    if (!tmp.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        tmp.write(QJsonDocument(root).toJson(QJsonDocument::Compact)) < 0 || !tmp.flush()) {
        qCWarning(lcIpc) << "cannot write" << tmp.fileName() << tmp.errorString();
        return;
    }
    tmp.close();
    if (::rename(QFile::encodeName(tmp.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        qCWarning(lcIpc) << "cannot replace" << path << strerror(errno);
}

std::vector<Hub::RemoteWindow> Hub::ReadRemoteWindows(quint32 onlySerial) {
    std::vector<RemoteWindow> result;
    QString error;
    {
        std::lock_guard lock(sessionMutex_);
        if (!EnsureSession(&error)) {
            qCWarning(lcIpc) << error;
            return result;
        }
    }
    std::vector<quint32> serials;
    if (onlySerial != 0) {
        serials.push_back(onlySerial);
    } else {
        const QStringList names = QDir(procsDir_).entryList({QStringLiteral("*.windows")}, QDir::Files);
        for (const QString& name : names) {
            bool ok = false;
            const quint32 s = name.section(u'.', 0, 0).toUInt(&ok);
            if (ok && s != 0) serials.push_back(s);
        }
        std::sort(serials.begin(), serials.end());
    }
    for (quint32 s : serials) {
        if (s == serial_) continue;
        const LockState state = ProbeLock(QFile::encodeName(ProcPath(s, ".lock")));
        if (state == LockState::Free || state == LockState::Missing) {
            // A process that died without cleaning up: its serial is never handed out again.
            for (const char* suffix : {".windows", ".windows.tmp", ".sock", ".lock"})
                ::unlink(QFile::encodeName(ProcPath(s, suffix)).constData());
            continue;
        }
        if (state == LockState::Error) continue;
        QFile file(ProcPath(s, ".windows"));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QJsonArray list = QJsonDocument::fromJson(file.readAll()).object().value(u"windows").toArray();
        for (const QJsonValue& v : list) {
            const QJsonObject o = v.toObject();
            const WindowHandle h = o.value(u"h").toString().toULongLong();
            if (SerialOf(h) != s) continue; // a window file speaks only for its own process
            result.push_back({h, o.value(u"class").toString(), o.value(u"caption").toString()});
        }
    }
    return result;
}

WindowHandle Hub::Register(AddressableWindow* window, QString* error) {
    if (!EnsureProcess(error)) return 0;
    const quint32 index = ++nextIndex_;
    if (index == 0) {
        if (error) *error = QStringLiteral("window handles of this process exhausted");
        return 0;
    }
    const WindowHandle handle = (quint64(serial_) << 32) | index;
    {
        std::lock_guard lock(windowsMutex_);
        windows_[handle] = LocalWindow{window, CurrentQueue(), window->ClassName(), window->Caption(), {}};
    }
    WriteWindowsFile();
    return handle;
}

void Hub::Unregister(WindowHandle handle) {
    std::shared_ptr<ThreadQueue> queue;
    {
        std::lock_guard lock(windowsMutex_);
        const auto it = windows_.find(handle);
        if (it == windows_.end()) return;
        queue = it->second.queue;
        windows_.erase(it);
    }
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
    {
        std::lock_guard lock(windowsMutex_);
        const auto it = windows_.find(handle);
        if (it == windows_.end()) return;
        it->second.caption = caption;
    }
    WriteWindowsFile();
}

WindowHandle Hub::Find(const QString& cls, const QString& caption) {
    {
        std::lock_guard lock(windowsMutex_);
        for (const auto& [handle, w] : windows_)
            if (Matches(w.cls, w.caption, cls, caption)) return handle;
    }
    for (const RemoteWindow& w : ReadRemoteWindows())
        if (Matches(w.cls, w.caption, cls, caption)) return w.handle;
    return 0;
}

bool Hub::IsWindow(WindowHandle handle) {
    if (handle == 0) return false;
    if (SerialOf(handle) == serial_) {
        std::lock_guard lock(windowsMutex_);
        return windows_.count(handle) != 0;
    }
    for (const RemoteWindow& w : ReadRemoteWindows(SerialOf(handle)))
        if (w.handle == handle) return true;
    return false;
}

// ---- connections ----------------------------------------------------------------------------

void Hub::AddConnection(const std::shared_ptr<Connection>& conn) {
    {
        std::lock_guard lock(ioMutex_);
        connections_.push_back(conn);
    }
    const quint64 one = 1;
    [[maybe_unused]] ssize_t w = ::write(wakeFd_, &one, sizeof one);
}

std::shared_ptr<Connection> Hub::ConnectTo(quint32 serial) {
    QString error;
    {
        std::lock_guard lock(sessionMutex_);
        if (!EnsureSession(&error) || !EnsureIoThread(&error)) {
            qCWarning(lcIpc) << error;
            return nullptr;
        }
    }
    std::lock_guard lock(outMutex_);
    const auto it = outgoing_.find(serial);
    if (it != outgoing_.end()) {
        if (!it->second->dead) return it->second;
        outgoing_.erase(it);
    }
    const QByteArray path = QFile::encodeName(ProcPath(serial, ".sock"));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof addr.sun_path) return nullptr;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) return nullptr;
    // Non-blocking: a peer whose backlog is full is refused at once instead of stalling us.
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return nullptr;
    if (!PeerIsSameUser(fd.get())) {
        qCWarning(lcIpc) << "refused endpoint of another user:" << path;
        return nullptr;
    }
    auto conn = std::make_shared<Connection>(fd.release(), true, serial);
    outgoing_[serial] = conn;
    AddConnection(conn);
    return conn;
}

void Hub::Kill(const std::shared_ptr<Connection>& conn) {
    // The I/O thread sees the shutdown as an end of stream and drops the connection there.
    conn->dead = true;
    ::shutdown(conn->fd, SHUT_RDWR);
    const quint64 one = 1;
    [[maybe_unused]] ssize_t w = ::write(wakeFd_, &one, sizeof one);
}

bool Hub::Write(const std::shared_ptr<Connection>& conn, const Frame& frame) {
    std::lock_guard lock(conn->writeMutex);
    if (conn->dead) return false;
    const char* data = reinterpret_cast<const char*>(&frame);
    size_t left = sizeof frame;
    const auto deadline = Clock::now() + std::chrono::milliseconds(WriteTimeoutMs);
    while (left > 0) {
        const ssize_t n = ::send(conn->fd, data, left, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            left -= size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto remaining =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd p{conn->fd, POLLOUT, 0};
            if (remaining > 0 && ::poll(&p, 1, int(remaining)) >= 0) continue;
        }
        // A half-written frame would corrupt the stream: the connection is finished.
        Kill(conn);
        return false;
    }
    return true;
}

// ---- delivery ---------------------------------------------------------------------------------

void Hub::Reply(const SentItem& item, const CallResult& result) {
    if (item.local) {
        Complete(item.local, result);
        return;
    }
    if (!item.remote) return;
    Frame f;
    f.kind = quint32(Kind::Reply);
    f.id = item.remoteId;
    f.ok = result.ok ? 1 : 0;
    std::copy(std::begin(result.v), std::end(result.v), f.v);
    Write(item.remote, f);
}

void Hub::RouteSend(SentItem item) {
    {
        std::lock_guard lock(windowsMutex_);
        const auto it = windows_.find(item.target);
        if (it != windows_.end()) {
            std::shared_ptr<ThreadQueue> queue = it->second.queue;
            {
                std::lock_guard qlock(queue->mutex);
                queue->items.push_back(std::move(item));
            }
            queue->cv.notify_all(); // an owner waiting in its own send serves it from there
            QCoreApplication::postEvent(it->second.window, new QEvent(SendWakeEvent()));
            return;
        }
    }
    Reply(item, {});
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
    AddressableWindow* window = nullptr;
    {
        std::lock_guard lock(windowsMutex_);
        const auto it = windows_.find(item.target);
        if (it != windows_.end() && it->second.queue == CurrentQueue()) window = it->second.window;
    }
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
            failure = QString::fromLocal8Bit(e.what());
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

    if (SerialOf(handle) == serial_ && serial_ != 0) {
        bool sameThread = false;
        {
            std::lock_guard lock(windowsMutex_);
            const auto it = windows_.find(handle);
            if (it == windows_.end()) return {};
            sameThread = it->second.queue == me;
        }
        if (sameThread) {
            // Like a window procedure called directly: no queue, no wait.
            auto call = std::make_shared<PendingCall>(me);
            item.local = call;
            Deliver(item);
            std::lock_guard lock(me->mutex);
            return call->result;
        }
        auto call = std::make_shared<PendingCall>(me);
        item.local = call;
        RouteSend(std::move(item));
        return Wait(call, deadline);
    }

    const std::shared_ptr<Connection> conn = ConnectTo(SerialOf(handle));
    if (!conn) return {};
    auto call = std::make_shared<PendingCall>(me, conn.get());
    const quint64 id = nextId_++;
    {
        std::lock_guard lock(pendingMutex_);
        pending_[id] = call;
    }
    // Drop() marks the connection dead before it fails the pending calls: either it saw ours
    // or we see the mark here.
    Frame f;
    f.kind = quint32(Kind::Send);
    f.op = quint32(op);
    f.message = message;
    f.id = id;
    f.target = handle;
    f.wParam = wParam;
    f.lParam = lParam;
    if (conn->dead || !Write(conn, f)) {
        std::lock_guard lock(pendingMutex_);
        pending_.erase(id);
        return {};
    }
    CallResult result = Wait(call, deadline);
    std::lock_guard lock(pendingMutex_);
    pending_.erase(id);
    return result;
}

bool Hub::PostLocal(WindowHandle handle, unsigned message, WParam wParam, LParam lParam) {
    std::lock_guard lock(windowsMutex_);
    const auto it = windows_.find(handle);
    if (it == windows_.end()) return false;
    it->second.posts.push_back({message, wParam, lParam});
    // Under the lock: the window cannot be destroyed between the lookup and the post.
    QCoreApplication::postEvent(it->second.window, new QEvent(PostWakeEvent()));
    return true;
}

bool Hub::TakePost(WindowHandle handle, PostedMessage* out) {
    std::lock_guard lock(windowsMutex_);
    const auto it = windows_.find(handle);
    if (it == windows_.end() || it->second.posts.empty()) return false;
    *out = it->second.posts.front();
    it->second.posts.pop_front();
    return true;
}

bool Hub::Post(WindowHandle handle, unsigned message, WParam wParam, LParam lParam) {
    if (handle == 0) return false;
    if (SerialOf(handle) == serial_ && serial_ != 0) return PostLocal(handle, message, wParam, lParam);
    const std::shared_ptr<Connection> conn = ConnectTo(SerialOf(handle));
    if (!conn) return false;
    Frame f;
    f.kind = quint32(Kind::Post);
    f.message = message;
    f.target = handle;
    f.wParam = wParam;
    f.lParam = lParam;
    return Write(conn, f);
}

int Hub::Broadcast(unsigned message, WParam wParam, LParam lParam) {
    std::vector<WindowHandle> targets;
    {
        std::lock_guard lock(windowsMutex_);
        for (const auto& [handle, w] : windows_)
            targets.push_back(handle);
    }
    for (const RemoteWindow& w : ReadRemoteWindows())
        targets.push_back(w.handle);
    int reached = 0;
    for (WindowHandle h : targets)
        if (Post(h, message, wParam, lParam)) ++reached;
    return reached;
}

// ---- the I/O thread ---------------------------------------------------------------------------

void Hub::IoLoop() {
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<Connection>> conns;
    for (;;) {
        int listenFd;
        {
            std::lock_guard lock(ioMutex_);
            conns = connections_;
            listenFd = listenFd_;
        }
        fds.clear();
        fds.push_back({wakeFd_, POLLIN, 0});
        fds.push_back({listenFd, POLLIN, 0}); // a negative fd is skipped by poll
        for (const auto& c : conns)
            fds.push_back({c->fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno != EINTR) qCWarning(lcIpc) << "poll:" << strerror(errno);
            continue;
        }
        if (fds[0].revents) {
            quint64 count;
            [[maybe_unused]] ssize_t r = ::read(wakeFd_, &count, sizeof count);
        }
        if (fds[1].revents) Accept(listenFd);
        for (size_t i = 0; i < conns.size(); ++i) {
            if (fds[i + 2].revents == 0) continue;
            if (!ReadFrom(conns[i])) Drop(conns[i]);
        }
    }
}

void Hub::Accept(int listenFd) {
    for (;;) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        if (!PeerIsSameUser(fd)) {
            qCWarning(lcIpc) << "refused a peer of another user";
            ::close(fd);
            continue;
        }
        auto conn = std::make_shared<Connection>(fd, false, 0);
        std::lock_guard lock(ioMutex_);
        connections_.push_back(conn);
    }
}

bool Hub::ReadFrom(const std::shared_ptr<Connection>& conn) {
    // Frames that arrived before the end of the stream still count: a peer that posts, or
    // answers, and exits at once has its last words read before the connection goes.
    bool open = true;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(conn->fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            conn->inbox.append(buf, n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        open = false;
        break;
    }
    while (conn->inbox.size() >= qsizetype(sizeof(Frame))) {
        Frame f;
        std::memcpy(&f, conn->inbox.constData(), sizeof f);
        conn->inbox.remove(0, sizeof f);
        if (!HandleFrame(conn, f)) return false;
    }
    return open && !conn->dead;
}

bool Hub::HandleFrame(const std::shared_ptr<Connection>& conn, const Frame& f) {
    if (f.magic != FrameMagic) {
        qCWarning(lcIpc) << "dropped a connection sending garbage";
        return false;
    }
    switch (Kind(f.kind)) {
    case Kind::Send: {
        if (conn->outgoing || f.op > quint32(Op::Rect)) break;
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
        PostLocal(f.target, f.message, f.wParam, f.lParam); // a vanished window drops the post
        return true;
    case Kind::Reply: {
        if (!conn->outgoing) break;
        std::shared_ptr<PendingCall> call;
        {
            std::lock_guard lock(pendingMutex_);
            const auto it = pending_.find(f.id);
            if (it == pending_.end()) return true; // late reply of a timed-out send
            call = it->second;
            pending_.erase(it);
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

void Hub::Drop(const std::shared_ptr<Connection>& conn) {
    conn->dead = true;
    ::shutdown(conn->fd, SHUT_RDWR);
    {
        std::lock_guard lock(ioMutex_);
        connections_.erase(std::remove(connections_.begin(), connections_.end(), conn), connections_.end());
    }
    if (conn->outgoing) {
        std::lock_guard lock(outMutex_);
        const auto it = outgoing_.find(conn->peerSerial);
        if (it != outgoing_.end() && it->second == conn) outgoing_.erase(it);
    }
    std::vector<std::shared_ptr<PendingCall>> failed;
    {
        std::lock_guard lock(pendingMutex_);
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->second->conn == conn.get()) {
                failed.push_back(it->second);
                it = pending_.erase(it);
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
