#include "THeadlessCore.h"

#include "TDmMain.h"
#include "TDmTeamServer.h"
#include "TTeamScreenSupervisor.h"

#include <QLoggingCategory>

#include <exception>
#include <utility>

Q_LOGGING_CATEGORY(lcHostCore, "omx.host.startup")

namespace {

// A teardown step that fails is logged and the teardown goes on: nothing may leave a destructor.
template <class Step> void Guarded(const char* name, Step step) {
    try {
        step();
    } catch (const std::exception& e) {
        qCWarning(lcHostCore).noquote() << "teardown:" << name << "failed:" << e.what();
    } catch (...) {
        qCWarning(lcHostCore).noquote() << "teardown:" << name << "failed";
    }
}

} // namespace

THeadlessCore::THeadlessCore(THostCoreOptions options) : FOptions(std::move(options)) {
    try {
        Make();
    } catch (...) {
        TearDown();
        throw;
    }
}

THeadlessCore::~THeadlessCore() {
    TearDown();
}

void THeadlessCore::Make() {
    FMedia = FOptions.realMedia ? RealMedia() : FOptions.media;
    // The controller sees the core only as its services.
    FController =
        std::make_unique<TDmMain>(FOptions.appDir, FOptions.lessonUi, static_cast<TLessonServices*>(this));
    DmMain = FController.get();
    if (FOptions.deviceServer) {
        FServer = std::make_unique<TDmServer>();
        DmServer = FServer.get();
        WireServer();
    }
    MediaControl = FMedia.control;
    if (FOptions.teamServer) {
        FTeamServer = std::make_unique<TDmTeamServer>();
        DmTeamServer = FTeamServer.get();
    }
    MakeTeamScreenServices();
    if (FTeamServer) {
        FTeamSupervisor = std::make_unique<TTeamScreenSupervisor>(FTeamScreenServices);
        FTeamServer->SetSupervisor(
            {[s = FTeamSupervisor.get()] { s->Start(); }, [s = FTeamSupervisor.get()] { s->Stop(); }});
    }
}

void THeadlessCore::WireServer() {
    TDmServerHooks& hooks = FServer->Hooks();
    hooks.WinOpt = FOptions.winOpt;
    hooks.ActTimeUp = FOptions.actTimeUp;
    TDmMain* controller = FController.get();
    hooks.RefreshStatistics = [controller] { return controller->RefreshStatistics(nullptr, 0); };
    hooks.AnswerSubmitted = [controller](TAct* act, TStudent* student) {
        return controller->AnswerSubmitted(act, student);
    };
    hooks.StopScreenPush = FMedia.stopScreenPush;
    hooks.IsBroadcasting = FMedia.control.IsBroadcasting;
}

void THeadlessCore::MakeTeamScreenServices() {
    FTeamScreenServices = FOptions.teamScreens ? *FOptions.teamScreens : RealTeamScreenServices();
    TDmTeamServer* server = FTeamServer.get();
    // The server starts and stops the supervisor: it runs only while the server does.
    if (!FTeamScreenServices.Serving) FTeamScreenServices.Serving = [server] { return server != nullptr; };
    if (!FTeamScreenServices.PushStatus)
        FTeamScreenServices.PushStatus = [server] {
            if (server) server->PushTeamScreenStatus();
        };
}

void THeadlessCore::TearDown() {
    FModuleLoader.Join();
    // The receiver's threads ask the controller about senders: they end before it goes.
    Guarded("mirroring receiver", [this] { FReceiver.Shutdown(); });
    // The device server's background pushes reach the group-screen server: they end first.
    if (FServer) FServer->StopServer();
    DmTeamServer = nullptr;
    FTeamServer.reset();
    DmServer = nullptr;
    FServer.reset();
    Guarded("screen push", [this] { StopScreenPush(); });
    Guarded("broadcast", [this] { StopBroadcast(); });
    DmMain = nullptr;
    FController.reset();
    // The receiver goes last, with nothing left that reaches it.
    MediaControl = {};
}

TMirrorHost THeadlessCore::MirrorHost(TMirrorReceiverControl* receiver, int screenWidth,
                                      int screenHeight) const {
    TMirrorHost host;
    host.receiver = receiver;
    TDmMain* controller = FController.get();
    host.allow = [controller](const QString& sender) { return controller->IsMirrorSenderAllowed(sender); };
    host.getName = [controller](const QString& sender) { return controller->GetMirrorSenderName(sender); };
    host.screenWidth = screenWidth;
    host.screenHeight = screenHeight;
    return host;
}

void THeadlessCore::StartMirroring(QObject* context, QSize screen) {
    // What the group screens' push captures, for the supervisor's thread.
    if (!screen.isEmpty()) CacheTeamScreenSize(screen);
    TMirrorHost mirror = MirrorHost(&FReceiver, screen.width(), screen.height());
    if (mirror.screenWidth <= 0 || mirror.screenHeight <= 0) {
        StartTeamServer(mirror); // it starts no receiver without a monitor: nothing to load
        return;
    }
    // A lesson begun meanwhile waits for the same load and start.
    FModuleLoader.Start(
        context, [mirror] { MirrorReceiverStart(QString::fromLatin1(MainReceiverName), mirror); },
        [this, mirror](const QString& error) mutable {
            if (!error.isEmpty()) {
                // The server starts its supervisor all the same; a later start tries again.
                qCWarning(lcHostCore).noquote() << "mirroring receiver not started:" << error;
                mirror.receiver = nullptr;
            }
            StartTeamServer(mirror);
        });
}

void THeadlessCore::JoinModuleLoad() {
    FModuleLoader.Join();
}

void THeadlessCore::StartTeamServer(const TMirrorHost& mirror) {
    try {
        FTeamServer->Start(mirror);
    } catch (const std::exception& e) {
        qCCritical(lcHostCore).noquote() << "mirroring receiver not started:" << e.what();
    }
    for (const QString& problem : FReceiver.StartProblems())
        qCWarning(lcHostCore).noquote() << "mirroring receiver:" << problem;
}

THostMedia THeadlessCore::RealMedia() {
    THostMedia media;
    media.control.BroadcastStart = [] { TMediaModule::BroadcastStart(); };
    media.control.BroadcastStop = [] { TMediaModule::BroadcastStop(); };
    media.control.IsBroadcasting = [] { return TMediaModule::IsBroadcasting(); };
    media.control.AirplayStart = [this](const TMirrorStart& start) {
        // Called off the UI thread, where nothing may escape.
        try {
            MirrorReceiverStart(QString::fromLatin1(start.Name),
                                MirrorHost(&FReceiver, start.MaxWidth, start.MaxHeight));
        } catch (const std::exception& e) {
            qCCritical(lcHostCore).noquote() << "mirroring receiver not started:" << e.what();
        }
    };
    media.control.AirplayIsRunning = [this] { return FReceiver.IsRunning(); };
    // Every screen push to the group screens stops (the engine the system's version picks is
    // the one that runs; the other has nothing to stop).
    media.stopScreenPush = [] { TMediaModule::PushStopAll(); };
    return media;
}

bool THeadlessCore::StartDeviceServer(QString* error) {
    // Without a device server (a test of the controller alone) a lesson has nothing to open.
    return !FServer || FServer->StartServer(error);
}

void THeadlessCore::StopDeviceServer() {
    if (FServer) FServer->StopServer();
}

void THeadlessCore::PushAct(TAct* act) {
    if (FServer) FServer->PushAct(act);
}

void THeadlessCore::PushActClose(TAct* act) {
    if (FServer) FServer->PushActClose(act);
}

void THeadlessCore::PushActCorrect(TAct* act, TContent* sub) {
    if (FServer) FServer->PushActCorrect(act, sub);
}

void THeadlessCore::StopScreenPush() {
    if (FMedia.stopScreenPush) FMedia.stopScreenPush();
}

void THeadlessCore::StopBroadcast() {
    if (FMedia.control.BroadcastStop) FMedia.control.BroadcastStop();
}
