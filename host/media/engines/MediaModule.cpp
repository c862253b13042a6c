/*
 * Opens the engines' shared object on demand and passes the host's calls to it. Starts go through
 * Load, which publishes the engines pointer once the entry function has delivered it; stops and
 * questions go through Loaded and do nothing, or answer false, while that pointer is null. The
 * loader class runs the same Load early on a worker thread and posts the outcome to its context's
 * thread. The lazy receiver follows the same pattern: created under a lock by the first start,
 * then reached through an atomic pointer.
 */
#include "MediaModule.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QObject>

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

Q_LOGGING_CATEGORY(lcMediaModule, "omx.host.media.module")

namespace {

// LoadLock serialises loading; the engines pointer is set once, under it, and never cleared:
// the module stays mapped until the process ends (its threads and exit handlers need it).
std::mutex LoadLock;
std::atomic<TMediaEngines*> Engines{nullptr};

QString ExecutableDir() {
    // /proc/self/exe: the tests and a program started before its QCoreApplication have no
    // application path of their own.
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    return QFileInfo(exe.symLinkTarget()).absolutePath();
}

} // namespace

QString TMediaModule::Path() {
    // A variable that is set but empty counts as unset.
    if (const char* path = std::getenv("OMX_MEDIA_MODULE"); path && *path)
        return QString::fromLocal8Bit(path);
    return ExecutableDir() + QStringLiteral("/OmbrixMedia.so");
}

TMediaEngines* TMediaModule::Loaded() {
    // Pairs with the release store in Load: a thread that sees the pointer also sees the engines
    // fully built.
    return Engines.load(std::memory_order_acquire);
}

TMediaEngines& TMediaModule::Load() {
    if (TMediaEngines* engines = Loaded()) return *engines;
    std::lock_guard lock(LoadLock);
    // Looks again under the lock: a thread that waited here while another loaded finds the pointer
    // and does not open the module a second time.
    if (TMediaEngines* engines = Loaded()) return *engines;
    const QByteArray path = Path().toLocal8Bit();
    // RTLD_NOW: a symbol the module misses fails here, with the loader's text, and not at
    // some later call on a worker thread.
    void* handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        // dlerror clears its text when read, so it is called once and kept; the path stands in
        // when it gives none.
        const char* reason = dlerror();
        throw std::runtime_error(std::string("media engines not loaded: ") +
                                 (reason ? reason : path.constData()));
    }
    // A missing symbol and an entry that returns null both end as null engines and take the same
    // failure branch.
    const auto entry = reinterpret_cast<TMediaEnginesEntry>(dlsym(handle, MediaEnginesEntryName));
    TMediaEngines* engines = entry ? entry() : nullptr;
    if (!engines) {
        // Gives back the handle's reference; because of RTLD_NODELETE the module's code stays
        // mapped all the same.
        dlclose(handle);
        throw std::runtime_error("media engines not loaded: " + std::string(path.constData()) + " has no " +
                                 MediaEnginesEntryName);
    }
    // Stored only after every check has passed, so a failed attempt leaves null behind and the
    // next call tries again.
    Engines.store(engines, std::memory_order_release);
    return *engines;
}

void TMediaModule::BroadcastStart() {
    Load().BroadcastStart();
}

void TMediaModule::BroadcastStop() {
    if (TMediaEngines* engines = Loaded()) engines->BroadcastStop();
}

bool TMediaModule::IsBroadcasting() {
    TMediaEngines* engines = Loaded();
    return engines && engines->IsBroadcasting();
}

bool TMediaModule::PushStart(TPushEngine engine, const QString& url, int width, int height) {
    // Covers the load and the engine's own start alike: a std::exception from either becomes a log
    // line and false, whereas BroadcastStart lets it reach the caller.
    try {
        return Load().PushStart(engine, url, width, height);
    } catch (const std::exception& e) {
        qCWarning(lcMediaModule).noquote() << "screen push to" << url << "not started:" << e.what();
        return false;
    }
}

bool TMediaModule::IsPushing(TPushEngine engine, const QString& url) {
    TMediaEngines* engines = Loaded();
    return engines && engines->IsPushing(engine, url);
}

void TMediaModule::PushStop(TPushEngine engine) {
    if (TMediaEngines* engines = Loaded()) engines->PushStop(engine);
}

void TMediaModule::PushStopAll() {
    if (TMediaEngines* engines = Loaded()) {
        engines->PushStop(TPushEngine::Duplication);
        engines->PushStop(TPushEngine::Grab);
    }
}

TMediaModuleLoader::~TMediaModuleLoader() {
    Join();
}

void TMediaModuleLoader::Start(QObject* context, std::function<void()> then,
                               std::function<void(const QString& error)> done) {
    // Holds its own copy of `done`, and so does each queued call, so the notice can still be
    // delivered after the worker has ended.
    const auto tell = [context, done](const QString& error) {
        QMetaObject::invokeMethod(
            context, [done, error] { done(error); }, Qt::QueuedConnection);
    };
    // What the load or `then` throws ends the thread; the worker's notice hands it to `done`.
    omx::platform::TWorkerStart start;
    start.failed = tell;
    FThread.Start(
        [then = std::move(then), tell] {
            // A throw here skips both `then` and the empty notice below, so `done` hears of a
            // failure through start.failed alone.
            TMediaModule::Load();
            if (then) then();
            tell(QString());
        },
        std::move(start));
}

void TMediaModuleLoader::Join() {
    FThread.Join();
}

TLazyMirrorReceiver::~TLazyMirrorReceiver() {
    // Runs while FOwned is still alive; the receiver is freed only afterwards, with the members.
    Shutdown();
}

void TLazyMirrorReceiver::Start(const char* name, const uint8_t mac[6], int maxWidth, int maxHeight,
                                TMirrorAllowEvent allow, TMirrorNameEvent getName) {
    TMirrorReceiverControl* receiver = FReceiver.load(std::memory_order_acquire);
    if (!receiver) {
        std::lock_guard lock(FCreateLock);
        // Two first starts at once still make one receiver: the second finds FOwned set. If
        // loading or creating throws, both pointers stay null and the next start begins afresh.
        if (!FOwned) FOwned.reset(TMediaModule::Load().NewMirrorReceiver());
        receiver = FOwned.get();
        FReceiver.store(receiver, std::memory_order_release);
    }
    // Called after FCreateLock is released, so a slow start holds up no other caller at that lock.
    receiver->Start(name, mac, maxWidth, maxHeight, std::move(allow), std::move(getName));
}

bool TLazyMirrorReceiver::IsRunning() const {
    const TMirrorReceiverControl* receiver = FReceiver.load(std::memory_order_acquire);
    return receiver && receiver->IsRunning();
}

QStringList TLazyMirrorReceiver::StartProblems() const {
    const TMirrorReceiverControl* receiver = FReceiver.load(std::memory_order_acquire);
    return receiver ? receiver->StartProblems() : QStringList{};
}

void TLazyMirrorReceiver::Shutdown() {
    if (TMirrorReceiverControl* receiver = FReceiver.load(std::memory_order_acquire)) receiver->Shutdown();
}
