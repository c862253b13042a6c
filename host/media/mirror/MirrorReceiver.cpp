#include "MirrorReceiver.h"

#include "AirplayService.h"
#include "AudioOutput.h"
#include "AvError.h"
#include "DisplayThread.h"
#include "PlistLib.h"
#include "Ports.h"
#include "RaopService.h"
#include "ReceiverHandlers.h"
#include "ServiceAnnouncer.h"
#include "posix/Fd.h"
#include "thread/Worker.h"

#include <cstring>
#include <future>
#include <memory>
#include <string>

// One run of the receiver: the start sequence in its constructor (settings, services,
// announcements, display thread), the end in its destructor. Members are destroyed after the
// threads that use them have ended.
class MirrorReceiver::TRun {
public:
    TRun(const char* name, const uint8_t mac[6], int maxWidth, int maxHeight, TMirrorAllowEvent allow,
         TMirrorNameEvent getName, TMirrorPresentedEvent presented, bool& secondSidePort);
    ~TRun();
    TRun(const TRun&) = delete;
    TRun& operator=(const TRun&) = delete;

    QStringList StartProblems() const;
    VideoScreen& Screen() { return FScreen; }
    ReceiverHandlers& Handlers() { return FHandlers; }
    const RaopService* Raop() const { return FRaop.get(); }
    const AirplayService* Airplay() const { return FAirplay.get(); }
    const ReceiverIdentity& Identity() const { return *FIdentity; }
    const ReceiverSettings& Settings() const { return FSettings; }

private:
    void Start(const char* name, const uint8_t mac[6], int maxWidth, int maxHeight, bool& secondSidePort);
    void Stop();
    void AddStartProblem(const QString& text);

    ReceiverSettings FSettings; // written by the start only
    VideoScreen FScreen;
    ReceiverHandlers FHandlers{FScreen};
    // Announced, and signed with by both services' pairing steps; new for every run.
    std::shared_ptr<ReceiverIdentity> FIdentity = std::make_shared<ReceiverIdentity>();
    // The property-list library both services read and write through; held for the run.
    std::shared_ptr<const PlistLib> FPlist;
    std::unique_ptr<ServiceAnnouncer> FAnnouncer;
    std::unique_ptr<AirplayService> FAirplay;
    std::unique_ptr<RaopService> FRaop;
    // FProblemLock guards FProblems; nothing else is taken while it is held.
    mutable std::mutex FProblemLock;
    QStringList FProblems;
    // Last: ended before any member it uses goes (Stop joins it first).
    omx::platform::TWorker FDisplayThread{QStringLiteral("mirror display")};
};

MirrorReceiver::TRun::TRun(const char* name, const uint8_t mac[6], int maxWidth, int maxHeight,
                           TMirrorAllowEvent allow, TMirrorNameEvent getName, TMirrorPresentedEvent presented,
                           bool& secondSidePort)
    : FScreen(maxWidth, maxHeight, std::move(allow), std::move(getName)) {
    FScreen.FPresentedEvent = std::move(presented);
    try {
        Start(name, mac, maxWidth, maxHeight, secondSidePort);
    } catch (...) {
        Stop();
        throw;
    }
}

MirrorReceiver::TRun::~TRun() {
    Stop();
}

void MirrorReceiver::TRun::Start(const char* name, const uint8_t mac[6], int width, int height,
                                 bool& secondSidePort) {
    FPlist = std::make_shared<const PlistLib>();
    if (!FPlist->Loaded()) throw TMediaException(QStringLiteral("init plist failed"));
    FScreen.FRunning = 1;
    FScreen.FServing = true;

    FSettings.name = name ? std::string(name, strnlen(name, 55)) : std::string();
    uint16_t& raopPort = FSettings.raopPort;
    uint16_t& airplayPort = FSettings.airplayPort;
    raopPort = ServerPort(5000);
    airplayPort = ServerPort(7000);
    uint8_t hwAddr[6];
    std::memcpy(hwAddr, mac, sizeof hwAddr);

    // The identity the pairing steps sign with exists before any service listens.
    if (!FIdentity->Make())
        RecvLog(FScreen.FLogger.get(), RecvLogLevel::Error, "mirroring receiver: no identity made");
    int error = 0;
    FAnnouncer = AnnouncerCreate(FScreen.FLogger.get(), *FIdentity, &error);
    if (!FAnnouncer)
        throw TMediaException(
            QStringLiteral("The service announcement cannot be created (error %1)").arg(error));

    // The AirPlay service first: its start opens the mirroring data port that the RAOP
    // service reports in its stream set-ups.

    // Both services enter the senders that set up a session; the data ports serve only those.
    const auto senders = std::make_shared<SetUpSenders>();
    FAirplay = AirplayService::Create(ConnServer::kMaxConnections, FHandlers, FIdentity, FPlist, senders);
    FRaop = RaopService::Create(ConnServer::kMaxConnections, FHandlers, FIdentity, FPlist, senders);
    if (!FAirplay || !FRaop)
        throw TMediaException(QStringLiteral("The mirroring services cannot be created"));
    FAirplay->SetLogLevel(RecvLogLevel::Debug);
    FRaop->SetLogLevel(RecvLogLevel::Debug);
    const uint16_t airplayWanted = airplayPort;
    FAirplay->SetSecondSidePort(secondSidePort);
    const ServerStart airplayStarted = FAirplay->Start(&airplayPort, hwAddr, 6, nullptr);
    secondSidePort = FAirplay->SecondSidePort();
    if (airplayStarted != ServerStart::Started)
        AddStartProblem(QStringLiteral("AirPlay service: port %1 not open").arg(airplayWanted));
    if (FAirplay->MirrorPort() == 0) AddStartProblem(QStringLiteral("mirroring data port not open"));
    FRaop->SetMirrorDataPort(FAirplay->MirrorPort());
    const uint16_t raopWanted = raopPort;
    if (FRaop->Start(&raopPort, hwAddr, 6, nullptr, width, height) != ServerStart::Started)
        AddStartProblem(QStringLiteral("RAOP service: port %1 not open").arg(raopWanted));

    // The services run without a password.
    if (AnnouncerRegisterRaop(FAnnouncer.get(), FSettings.name.c_str(), raopPort, hwAddr, 6, nullptr) != 1)
        AddStartProblem(QStringLiteral("RAOP announcement refused"));
    if (AnnouncerRegisterAirplay(FAnnouncer.get(), FSettings.name.c_str(), airplayPort, hwAddr, 6) != 0)
        AddStartProblem(QStringLiteral("AirPlay announcement refused"));

    FScreen.FDropConnections = [airplay = FAirplay.get(), raop = FRaop.get()] {
        airplay->DropAll();
        raop->DropAll();
    };
    // The display reports its start-up before the start returns, so a sender is never
    // admitted to a display that will not come.
    auto started = std::make_shared<std::promise<QString>>();
    std::future<QString> outcome = started->get_future();
    omx::platform::TWorkerStart start;
    // A display that ended by a failure admits no sender.
    start.failed = [screen = &FScreen](const QString&) { screen->FDisplayUp = false; };
    if (!FDisplayThread.Start([screen = &FScreen, started] { DisplayThread(screen, std::move(*started)); },
                              std::move(start))) {
        AddStartProblem(
            QStringLiteral("display thread not started: %1").arg(omx::platform::ErrnoText(errno)));
        return;
    }
    QString displayError;
    try {
        displayError = outcome.get();
    } catch (const std::future_error&) {
        // The display failed before it could tell: its worker has the reason once it ended.
        FDisplayThread.Join();
        displayError = QStringLiteral("display failed: %1").arg(FDisplayThread.Failure());
    }
    if (!displayError.isEmpty()) AddStartProblem(displayError);
}

void MirrorReceiver::TRun::Stop() {
    // The handlers stop acting, so nothing opens the device again. It closes before the
    // display gives SDL back, then the display (which may be dropping senders through the
    // services) ends before the services go.
    FScreen.FServing = false;
    CloseAudioOutput(&FScreen);
    FScreen.FRunning = 0;
    FScreen.WakeDisplay();
    FDisplayThread.Join();
    if (FAnnouncer) {
        AnnouncerUnregisterRaop(FAnnouncer.get());
        AnnouncerUnregisterAirplay(FAnnouncer.get());
    }
    // Handlers already running finish on the live state: the services join their threads
    // before anything is freed.
    FAirplay.reset();
    FRaop.reset();
    FAnnouncer.reset();
}

QStringList MirrorReceiver::TRun::StartProblems() const {
    std::lock_guard guard(FProblemLock);
    return FProblems;
}

void MirrorReceiver::TRun::AddStartProblem(const QString& text) {
    RecvLog(FScreen.FLogger.get(), RecvLogLevel::Error, "mirroring receiver: %s", text.toUtf8().constData());
    std::lock_guard guard(FProblemLock);
    FProblems << text;
}

MirrorReceiver::MirrorReceiver() = default;

MirrorReceiver::~MirrorReceiver() {
    Shutdown();
}

void MirrorReceiver::Start(const char* name, const uint8_t mac[6], int maxWidth, int maxHeight,
                           TMirrorAllowEvent allow, TMirrorNameEvent getName) {
    std::lock_guard guard(FStartLock);
    if (FRun) return;
    FRun = std::make_unique<TRun>(name, mac, maxWidth, maxHeight, std::move(allow), std::move(getName),
                                  FPresentedEvent, FSecondSidePort);
    FRunning = true;
}

void MirrorReceiver::SetPresentedEvent(TMirrorPresentedEvent event) {
    std::lock_guard guard(FStartLock);
    FPresentedEvent = std::move(event);
}

bool MirrorReceiver::IsRunning() const {
    return FRunning;
}

bool MirrorReceiver::IsWindowShown() const {
    std::lock_guard guard(FStartLock);
    return FRun && FRun->Screen().FWindowShown;
}

QStringList MirrorReceiver::StartProblems() const {
    std::lock_guard guard(FStartLock);
    return FRun ? FRun->StartProblems() : QStringList();
}

void MirrorReceiver::Shutdown() {
    std::lock_guard guard(FStartLock);
    FRunning = false;
    FRun.reset();
}

VideoScreen* MirrorReceiver::Screen() const {
    std::lock_guard guard(FStartLock);
    return FRun ? &FRun->Screen() : nullptr;
}

ReceiverHandlers* MirrorReceiver::Handlers() const {
    std::lock_guard guard(FStartLock);
    return FRun ? &FRun->Handlers() : nullptr;
}

const RaopService* MirrorReceiver::Raop() const {
    std::lock_guard guard(FStartLock);
    return FRun ? FRun->Raop() : nullptr;
}

const AirplayService* MirrorReceiver::Airplay() const {
    std::lock_guard guard(FStartLock);
    return FRun ? FRun->Airplay() : nullptr;
}

const ReceiverIdentity* MirrorReceiver::Identity() const {
    std::lock_guard guard(FStartLock);
    return FRun ? &FRun->Identity() : nullptr;
}

ReceiverSettings MirrorReceiver::Settings() const {
    std::lock_guard guard(FStartLock);
    return FRun ? FRun->Settings() : ReceiverSettings();
}
