/*
 * Runs one body on a pthread and carries its outcome back to the owner. Start parks the body and
 * its options under FLock, Run takes them out on the new thread, and FDone with FChanged reports
 * the end to Done and JoinFor. Stop only sets a flag and wakes waiters; the body has to test it.
 * Where both locks are held, FJoinLock is taken before FLock.
 */
#include "Worker.h"

#include <QLoggingCategory>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <utility>

Q_LOGGING_CATEGORY(lcWorker, "omx.platform.thread")

namespace omx::platform {

namespace {

// The worker whose body runs on this thread: a join from inside it must not wait for itself.
thread_local const TWorker* Current = nullptr;

} // namespace

TWorker::~TWorker() {
    // Tested before Join, which returns at once on the worker's own thread and would let the
    // members go while the body still runs.
    if (Current == this && Started()) qFatal("worker %s destroyed on its own thread", qUtf8Printable(FName));
    Stop();
    Join();
}

bool TWorker::Start(std::function<void()> body, TWorkerStart start) {
    // The exchange lets just one of several concurrent callers through; a failed start sets the
    // flag back, so Start can be tried again.
    if (FStarted.exchange(true)) return false;
    {
        std::lock_guard lock(FLock);
        FBody = std::move(body);
        FStart = std::move(start);
    }
    pthread_attr_t attributes;
    int failed = ::pthread_attr_init(&attributes);
    if (!failed && FStart.stack) failed = ::pthread_attr_setstacksize(&attributes, FStart.stack);
    // Held until FJoinable is set, so a Join from another thread cannot slip in between the
    // thread's creation and that flag and return without waiting.
    std::lock_guard join(FJoinLock);
    if (!failed) failed = ::pthread_create(&FThread, &attributes, &TWorker::Main, this);
    ::pthread_attr_destroy(&attributes);
    if (failed) {
        {
            std::lock_guard lock(FLock);
            FBody = nullptr;
            FStart = {};
        }
        FStarted = false;
        errno = failed;
        return false;
    }
    FJoinable = true;
    return true;
}

void* TWorker::Main(void* self) {
    static_cast<TWorker*>(self)->Run();
    return nullptr;
}

void TWorker::Run() {
    Current = this;
    ::pthread_setname_np(::pthread_self(), FName.toUtf8().left(15).constData());
    std::function<void()> body;
    std::function<void(const QString&)> failed;
    int nice = 0;
    {
        std::lock_guard lock(FLock);
        body = std::move(FBody);
        failed = FStart.failed;
        nice = FStart.niceIncrement;
    }
    // Linux keeps a nice value per thread: this one alone changes. A failure leaves the
    // starter's, which costs only the share.
    if (nice != 0) {
        // getpriority can return -1 as a valid nice value, so only errno, cleared first, tells an
        // error.
        errno = 0;
        const int now = ::getpriority(PRIO_PROCESS, id_t(::gettid()));
        if (errno == 0) (void)::setpriority(PRIO_PROCESS, id_t(::gettid()), now + nice);
    }
    QString failure;
    try {
        body();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
        // An empty text would pass for a normal end in the test below.
        if (failure.isEmpty()) failure = QStringLiteral("an exception without a text");
    } catch (...) {
        failure = QStringLiteral("an exception of unknown type");
    }
    // What the body held goes on this thread, before anyone hears that it ended.
    body = nullptr;
    if (!failure.isEmpty()) {
        qCCritical(lcWorker).noquote() << "worker" << FName << "ended by" << failure;
        {
            std::lock_guard lock(FLock);
            FFailure = failure;
        }
        if (failed) {
            try {
                failed(failure);
            } catch (...) {
                qCCritical(lcWorker).noquote() << "worker" << FName << ": its failure notice threw";
            }
        }
    }
    failed = nullptr;
    std::lock_guard lock(FLock);
    FDone = true;
    FChanged.notify_all();
}

void TWorker::Stop() {
    std::function<void()> wake;
    {
        std::lock_guard lock(FLock);
        // Set under FLock so that SleepFor cannot miss the notification between testing the flag
        // and starting to wait.
        FStopAsked = true;
        wake = FStart.wake;
    }
    FChanged.notify_all();
    if (wake) wake();
}

bool TWorker::SleepFor(std::chrono::milliseconds bound) {
    std::unique_lock lock(FLock);
    // wait_for gives the flag's value at the end, so a full sleep returns true and a stop, even
    // one asked earlier, false.
    return !FChanged.wait_for(lock, bound, [this] { return FStopAsked.load(); });
}

bool TWorker::Done() const {
    if (!Started()) return true;
    std::lock_guard lock(FLock);
    return FDone;
}

QString TWorker::Failure() const {
    std::lock_guard lock(FLock);
    return FFailure;
}

void TWorker::Join() {
    if (Current == this) return;
    std::lock_guard join(FJoinLock);
    if (!FJoinable) return;
    ::pthread_join(FThread, nullptr);
    FJoinable = false;
}

bool TWorker::JoinFor(std::chrono::milliseconds bound) {
    if (!Started()) return true;
    if (Current == this) return false;
    {
        std::unique_lock lock(FLock);
        if (!FChanged.wait_for(lock, bound, [this] { return FDone; })) return false;
    }
    Join();
    return true;
}

} // namespace omx::platform
