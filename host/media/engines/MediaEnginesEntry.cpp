// The media module's entry: the engines of this process, over the push, broadcast and
// mirroring libraries the module is built from.
#include "MediaEngines.h"
#include "MirrorReceiverEngine.h"
#include "TDxgiPusherThread.h"
#include "TPusherThread.h"
#include "TServerThread.h"

namespace {

// Holds no state: apart from the receivers it creates, each call goes straight to static
// operations, so one instance can serve callers on different threads.
class TModuleEngines final : public TMediaEngines {
public:
    void BroadcastStart() override { TServerThread::BroadcastStart(); }
    void BroadcastStop() override { TServerThread::BroadcastStop(); }
    bool IsBroadcasting() override { return TServerThread::IsBroadcasting(); }
    bool PushStart(TPushEngine engine, const QString& url, int width, int height) override {
        // Duplication is the only value tested, so any other engine value takes the grab pusher;
        // IsPushing and PushStop choose the same way and so ask and stop the engine that was
        // started.
        return engine == TPushEngine::Duplication ? TDxgiPusherThread::PushStart(url, width, height)
                                                  : TPusherThread::PushStart(url, width, height);
    }
    bool IsPushing(TPushEngine engine, const QString& url) override {
        return engine == TPushEngine::Duplication ? TDxgiPusherThread::IsPushing(url)
                                                  : TPusherThread::IsPushing(url);
    }
    void PushStop(TPushEngine engine) override {
        if (engine == TPushEngine::Duplication)
            TDxgiPusherThread::PushStop();
        else
            TPusherThread::PushStop();
    }
    // Each call makes another receiver, which the caller frees through the interface's virtual
    // destructor.
    TMirrorReceiverControl* NewMirrorReceiver() override { return new TMirrorReceiverEngine; }
};

} // namespace

// C linkage keeps the name unmangled, so dlsym can find it, and default visibility exports it even
// from a module built with hidden symbols.
extern "C" __attribute__((visibility("default"))) TMediaEngines* OmxMediaEngines() {
    // Built by the first call; later calls return the same address.
    static TModuleEngines engines;
    return &engines;
}
