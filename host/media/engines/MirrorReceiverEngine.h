// The mirroring receiver behind the engines' interface, as the module hands it out. Tests
// that drive the receiver's handlers hold one directly and reach the receiver inside.
#pragma once

#include "MediaEngines.h"
#include "MirrorReceiver.h"

class TMirrorReceiverEngine final : public TMirrorReceiverControl {
public:
    void Start(const char* name, const uint8_t mac[6], int maxWidth, int maxHeight, TMirrorAllowEvent allow,
               TMirrorNameEvent getName) override {
        FReceiver.Start(name, mac, maxWidth, maxHeight, std::move(allow), std::move(getName));
    }
    bool IsRunning() const override { return FReceiver.IsRunning(); }
    QStringList StartProblems() const override { return FReceiver.StartProblems(); }
    void Shutdown() override { FReceiver.Shutdown(); }

    MirrorReceiver& Receiver() { return FReceiver; }

private:
    MirrorReceiver FReceiver;
};
