// The media engines of the run as the wiring hands them to the lesson's parts.
#include "HostWiring.h"

#include "MediaModule.h"
#include "TMirrorStart.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcHostMedia, "omx.host.startup")

THostMedia RealHostMedia(TMirrorReceiverControl& receiver) {
    THostMedia media;
    media.control.BroadcastStart = [] { TMediaModule::BroadcastStart(); };
    media.control.BroadcastStop = [] { TMediaModule::BroadcastStop(); };
    media.control.IsBroadcasting = [] { return TMediaModule::IsBroadcasting(); };
    media.control.AirplayStart = [receiver = &receiver](const TMirrorStart& start) {
        // Called off the UI thread, where nothing may escape.
        TMirrorHost host;
        host.receiver = receiver;
        host.allow = start.Allow;
        host.getName = start.NameOf;
        host.screenWidth = start.MaxWidth;
        host.screenHeight = start.MaxHeight;
        try {
            MirrorReceiverStart(QString::fromLatin1(start.Name), host);
        } catch (const std::exception& e) {
            qCCritical(lcHostMedia).noquote() << "mirroring receiver not started:" << e.what();
        }
    };
    media.control.AirplayIsRunning = [receiver = &receiver] { return receiver->IsRunning(); };
    // Every screen push to the group screens stops (the engine the system's version picks is
    // the one that runs; the other has nothing to stop).
    media.stopScreenPush = [] { TMediaModule::PushStopAll(); };
    return media;
}
