// The host's side of the media engines: the module that holds them is loaded by the first call
// that starts something. Until then the questions answer "nothing runs" and the stops have
// nothing to stop, so neither loads it.
#pragma once

#include "MediaEngines.h"
#include "thread/Worker.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QObject;

class TMediaModule {
public:
    // The engines, loading the module at the first call. Throws std::runtime_error with the
    // loader's reason when it cannot be loaded; a later call tries again. Any thread.
    static TMediaEngines& Load();
    // The engines once loaded, else null. Any thread.
    static TMediaEngines* Loaded();
    // Where the module is: the file OMX_MEDIA_MODULE names, else OmbrixMedia.so beside the
    // executable.
    static QString Path();

    // The engines' calls. The starts load the module; a push start that cannot load it fails
    // (logged).
    static void BroadcastStart();
    static void BroadcastStop();
    static bool IsBroadcasting();
    static bool PushStart(TPushEngine engine, const QString& url, int width, int height);
    static bool IsPushing(TPushEngine engine, const QString& url);
    static void PushStop(TPushEngine engine);
    // Every push, of either engine.
    static void PushStopAll();
};

// Loads the module on a thread of its own, and there runs what starts first from it: the
// dynamic loader maps a few hundred shared objects, and the first start may take as long, both
// for longer than the UI thread may stall. A start that needs the engines meanwhile waits for
// this same load (TMediaModule::Load's lock) and loads nothing again.
class TMediaModuleLoader {
public:
    TMediaModuleLoader() = default;
    // Waits for a load under way: dlopen cannot be cut short.
    ~TMediaModuleLoader();
    TMediaModuleLoader(const TMediaModuleLoader&) = delete;
    TMediaModuleLoader& operator=(const TMediaModuleLoader&) = delete;

    // Starts the load, once. `then` runs on the load's thread once the module is in (not when
    // the load failed); `done` runs after it on `context`'s thread, with the loader's reason or
    // what `then` threw, else an empty text. `context` must outlive the load's thread: its owner
    // calls Join (or destroys the loader) before it goes.
    void Start(QObject* context, std::function<void()> then, std::function<void(const QString& error)> done);
    // Waits for the load's thread; nothing when none ran.
    void Join();

private:
    omx::platform::TWorker FThread{QStringLiteral("media load")};
};

// The host's mirroring receiver: the module's receiver, created by the first start.
class TLazyMirrorReceiver final : public TMirrorReceiverControl {
public:
    TLazyMirrorReceiver() = default;
    // Ends a running receiver.
    ~TLazyMirrorReceiver() override;
    TLazyMirrorReceiver(const TLazyMirrorReceiver&) = delete;
    TLazyMirrorReceiver& operator=(const TLazyMirrorReceiver&) = delete;

    // Loads the module and creates the receiver at the first call; throws when either fails.
    void Start(const char* name, const uint8_t mac[6], int maxWidth, int maxHeight, TMirrorAllowEvent allow,
               TMirrorNameEvent getName) override;
    bool IsRunning() const override;
    QStringList StartProblems() const override;
    void Shutdown() override;

private:
    // FCreateLock serialises the creation; once set, FReceiver stays until the destructor, so
    // readers take no lock.
    std::mutex FCreateLock;
    std::unique_ptr<TMirrorReceiverControl> FOwned;
    std::atomic<TMirrorReceiverControl*> FReceiver{nullptr};
};
