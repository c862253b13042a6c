#include "VideoScreen.h"

#include "Airplay.h"
#include "AirplayService.h"
#include "AudioOutput.h"
#include "AvClock.h"
#include "AvError.h"
#include "DisplayThread.h"
#include "PlistLib.h"
#include "Ports.h"
#include "RaopService.h"
#include "ReceiverHandlers.h"
#include "ServiceAnnouncer.h"

#include <algorithm>
#include <cstring>
#include <future>

std::atomic<VideoScreen*> VideoScreen::Instance{nullptr};
std::atomic<uint32_t> LastCloseTime{0};

bool WithinHoldOff(uint32_t now, uint32_t lastClose) {
    return uint32_t(now - lastClose) < VideoScreen::kHoldOffMs;
}

namespace {

// Serialises AirplayStart and AirplayShutdown: the UI thread and the lesson-begin worker may
// both start the receiver. Held across the whole start (services, display start-up); the
// receiver's own threads never take it.
std::mutex StartLock;

ReceiverCallbacks ReceiverTable(VideoScreen* receiver) {
    ReceiverCallbacks cb; // every slot null
    cb.receiver = receiver;
    cb.onConnOpening = onConnOpening;
    cb.onMirrorKey = onMirrorKey;
    cb.onMirrorFmtp = onMirrorFmtp;
    cb.onAudioInit = onAudioInit;
    cb.onAudioData = onAudioData;
    cb.onAudioStop = onAudioStop;
    cb.onAudioFlush = onAudioFlush;
    cb.onAudioVolume = onAudioVolume;
    cb.onAudioMetadata = onAudioMetadata;
    cb.onAudioCoverArt = onAudioCoverArt;
    cb.onMirrorCodec = onMirrorCodec;
    cb.onMirrorFrame = onMirrorFrame;
    cb.onConnLost = onConnLost;
    return cb;
}

} // namespace

VideoScreen::VideoScreen(const char* name, const uint8_t mac[6], int width, int height,
                         TMirrorAllowEvent allow, TMirrorNameEvent getName)
    : allowSender(std::move(allow)), getSenderName(std::move(getName)) {
    PacketQueueInit(&audioQueue, 0);
    PacketQueueSetOption(&audioQueue, PQ_OPT_MAX_COUNT, reinterpret_cast<void*>(intptr_t{kAudioQueueMax}),
                         nullptr);
    logger = RecvLoggerCreate();
    RecvLoggerSetLevel(logger.get(), RECV_LOG_DEBUG);
    try {
        Start(name, mac, width, height);
    } catch (...) {
        StopServices();
        FlushAudioQueue(this);
        PacketQueueDestroy(&audioQueue);
        throw;
    }
}

void VideoScreen::Start(const char* name, const uint8_t mac[6], int width, int height) {
    maxWidth = width & ~1;
    maxHeight = height & ~1;
    if (PlistLibLoad() != 1) throw TMediaException(QStringLiteral("init plist failed"));
    running = 1;

    if (name) std::strncpy(config.name, name, 55);
    config.raopPort = ServerPort(5000);
    config.airplayPort = ServerPort(7000);
    std::memcpy(config.hwAddr, mac, 6);
    config.callbacks = ReceiverTable(this);

    // The identity the pairing steps sign with exists before any service listens.
    int error = 0;
    FAnnouncer = AnnouncerCreate(logger.get(), &error);
    if (!FAnnouncer)
        throw TMediaException(
            QStringLiteral("The service announcement cannot be created (error %1)").arg(error));
    config.announcer = FAnnouncer.get();

    // The AirPlay service first: its start opens the mirroring data port that the RAOP
    // service reports in its stream set-ups.
    config.airplay = AirplayServiceCreate(ConnServer::kMaxConnections, &config.callbacks);
    config.raop = RaopServiceCreate(ConnServer::kMaxConnections, &config.callbacks);
    if (!config.airplay || !config.raop)
        throw TMediaException(QStringLiteral("The mirroring services cannot be created"));
    AirplayServiceSetLogLevel(config.airplay, RECV_LOG_DEBUG);
    RaopServiceSetLogLevel(config.raop, RECV_LOG_DEBUG);
    const uint16_t airplayWanted = config.airplayPort;
    if (AirplayServiceStart(config.airplay, &config.airplayPort, config.hwAddr, 6, config.password) != 1)
        AddStartProblem(QStringLiteral("AirPlay service: port %1 not open").arg(airplayWanted));
    if (config.airplay->mirrorPort == 0) AddStartProblem(QStringLiteral("mirroring data port not open"));
    RaopServiceSetMirrorDataPort(config.raop, config.airplay->mirrorPort);
    const uint16_t raopWanted = config.raopPort;
    if (RaopServiceStart(config.raop, &config.raopPort, config.hwAddr, 6, config.password, width, height) !=
        1)
        AddStartProblem(QStringLiteral("RAOP service: port %1 not open").arg(raopWanted));

    if (AnnouncerRegisterRaop(config.announcer, config.name, config.raopPort, config.hwAddr, 6,
                              config.password) != 1)
        AddStartProblem(QStringLiteral("RAOP announcement refused"));
    if (AnnouncerRegisterAirplay(config.announcer, config.name, config.airplayPort, config.hwAddr, 6) != 0)
        AddStartProblem(QStringLiteral("AirPlay announcement refused"));

    // The display reports its start-up before the start returns, so a sender is never
    // admitted to a display that will not come.
    std::promise<QString> started;
    std::future<QString> outcome = started.get_future();
    displayThread = std::thread(DisplayThread, this, std::move(started));
    const QString displayError = outcome.get();
    if (!displayError.isEmpty()) AddStartProblem(displayError);
}

void VideoScreen::StopServices() {
    // Handlers do nothing without the instance, so nothing opens the device again. It closes
    // before the display gives SDL back, then the display (which may be dropping senders
    // through the services) ends before the services go.
    CloseAudioOutput(this);
    running = 0;
    if (displayThread.joinable()) displayThread.join();
    if (FAnnouncer) {
        AnnouncerUnregisterRaop(FAnnouncer.get());
        AnnouncerUnregisterAirplay(FAnnouncer.get());
    }
    if (config.airplay) {
        AirplayServiceStop(config.airplay);
        AirplayServiceDestroy(config.airplay);
        config.airplay = nullptr;
    }
    if (config.raop) {
        RaopServiceStop(config.raop);
        RaopServiceDestroy(config.raop);
        config.raop = nullptr;
    }
    config.announcer = nullptr;
    FAnnouncer.reset();
}

VideoScreen::~VideoScreen() {
    StopServices();
    {
        std::lock_guard guard(lock);
        zoomedChannel = nullptr;
        channels.clear();
        streamCiphers.clear();
        codecConfigs.clear();
    }
    FlushAudioQueue(this);
    PacketQueueDestroy(&audioQueue);
}

QStringList VideoScreen::StartProblems() const {
    std::lock_guard guard(FProblemLock);
    return FProblems;
}

void VideoScreen::AddStartProblem(const QString& text) {
    RecvLog(logger.get(), RECV_LOG_ERR, "mirroring receiver: %s", text.toUtf8().constData());
    std::lock_guard guard(FProblemLock);
    FProblems << text;
}

void AirplayStart(const char* name, const uint8_t mac[6], int maxWidth, int maxHeight,
                  TMirrorAllowEvent allow, TMirrorNameEvent getName) {
    std::lock_guard guard(StartLock);
    if (VideoScreen::Instance.load()) return;
    auto receiver =
        std::make_unique<VideoScreen>(name, mac, maxWidth, maxHeight, std::move(allow), std::move(getName));
    VideoScreen::Instance = receiver.release();
}

bool AirplayIsRunning() {
    return VideoScreen::Instance.load() != nullptr;
}

QStringList AirplayStartProblems() {
    std::lock_guard guard(StartLock);
    const VideoScreen* receiver = VideoScreen::Instance.load();
    return receiver ? receiver->StartProblems() : QStringList();
}

void AirplayShutdown() {
    std::lock_guard guard(StartLock);
    // Handlers already running finish on the live object: the services join their threads in
    // the destructor before anything is freed.
    delete VideoScreen::Instance.exchange(nullptr);
}
