// A media module for the loader's tests: its initialiser, run by dlopen, waits at a gate the
// test program holds, so a test sees what happens while a load is under way. Its engines note
// each call with the test program. Both hooks are the program's exported functions.
#include "MediaEngines.h"

extern "C" void OmxTestModuleGate();
extern "C" void OmxTestModuleNote(const char* call);

namespace {

const int Gate = (OmxTestModuleGate(), 0);

class TNotedReceiver final : public TMirrorReceiverControl {
public:
    void Start(const char*, const uint8_t*, int, int, TMirrorAllowEvent, TMirrorNameEvent) override {
        OmxTestModuleNote("ReceiverStart");
        FRunning = true;
    }
    bool IsRunning() const override { return FRunning; }
    QStringList StartProblems() const override { return {}; }
    void Shutdown() override { FRunning = false; }

private:
    bool FRunning = false;
};

class TNotedEngines final : public TMediaEngines {
public:
    void BroadcastStart() override { OmxTestModuleNote("BroadcastStart"); }
    void BroadcastStop() override { OmxTestModuleNote("BroadcastStop"); }
    bool IsBroadcasting() override { return true; }
    bool PushStart(TPushEngine, const QString&, int, int) override { return true; }
    bool IsPushing(TPushEngine, const QString&) override { return true; }
    void PushStop(TPushEngine) override { OmxTestModuleNote("PushStop"); }
    TMirrorReceiverControl* NewMirrorReceiver() override { return new TNotedReceiver; }
};

} // namespace

extern "C" __attribute__((visibility("default"))) TMediaEngines* OmxMediaEngines() {
    static TNotedEngines engines;
    return Gate == 0 ? &engines : nullptr;
}
