// The mirroring receiver as the host holds it: one object, started and ended by its owner.
// A start while it runs is ignored; after an end it may start again.
#pragma once

#include "VideoScreen.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class ReceiverHandlers;
class AirplayService;
struct ReceiverIdentity;
class RaopService;

// What a run of the receiver was started as: the announced name and the ports its two
// services listen on.
struct ReceiverSettings {
    std::string name; // at most 55 bytes
    uint16_t raopPort = 0;
    uint16_t airplayPort = 0;
};

class MirrorReceiver {
public:
    MirrorReceiver();
    // Ends a running receiver.
    ~MirrorReceiver();
    MirrorReceiver(const MirrorReceiver&) = delete;
    MirrorReceiver& operator=(const MirrorReceiver&) = delete;

    // Starts the receiver when none runs: `name` (at most 55 bytes are announced), the 6-byte
    // hardware address, the largest picture area (the services get it unchanged, the display
    // rounds each down to even) and the host's two questions about a sender. Returns once the
    // services listen and the display has started (or failed to: see StartProblems). Throws
    // TMediaException ("init plist failed", or the announcement's failure) and then runs
    // nothing; a later call tries again. Any thread; concurrent calls are serialised.
    void Start(const char* name, const uint8_t mac[6], int maxWidth, int maxHeight, TMirrorAllowEvent allow,
               TMirrorNameEvent getName);
    // True while a receiver runs. No lock; any thread.
    bool IsRunning() const;
    // Whether the running receiver's window is shown now. Any thread.
    bool IsWindowShown() const;
    // What did not come up when the running receiver started (a port in use, an announcement
    // the system refused, the display): one line each, empty when all did. Any thread.
    QStringList StartProblems() const;
    // Ends the running receiver: services, announcements, display and audio. Never on a
    // receiver thread.
    void Shutdown();
    // What the display of the next start calls after drawing each pass (none for the host).
    void SetPresentedEvent(TMirrorPresentedEvent event);

    // The running receiver's shared state and handlers, null while none runs. For tests that
    // drive the handlers directly; valid until the next Shutdown.
    VideoScreen* Screen() const;
    ReceiverHandlers* Handlers() const;
    const RaopService* Raop() const;
    const AirplayService* Airplay() const;
    const ReceiverIdentity* Identity() const;
    // Empty while none runs.
    ReceiverSettings Settings() const;

private:
    class TRun;

    // FStartLock serialises Start, StartProblems and Shutdown, and guards FRun: held across
    // a whole start (services, display start-up) and a whole end. The receiver's own threads
    // never take it.
    mutable std::mutex FStartLock;
    std::unique_ptr<TRun> FRun;
    // The side port the next run's service starts on: the two alternate from run to run.
    bool FSecondSidePort = false;          // guarded by FStartLock
    TMirrorPresentedEvent FPresentedEvent; // guarded by FStartLock
    std::atomic<bool> FRunning{false};
};
