// The media engines as the host reaches them. They live in a module of their own, loaded at
// first use (MediaModule.h), so that the FFmpeg, SDL and GStreamer stacks are no part of what
// the teacher waits for when the host starts. Only Qt and standard types cross this line.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

// The receiver asks these on its own threads: may the sender at this address mirror, and the
// caption of its window.
using TMirrorAllowEvent = std::function<bool(const QString& sender)>;
using TMirrorNameEvent = std::function<QString(const QString& sender)>;

// The mirroring receiver as its owner drives it: one object, started and ended by its owner.
class TMirrorReceiverControl {
public:
    virtual ~TMirrorReceiverControl() = default;
    // Starts it when it does not run (name, 6-byte hardware address, largest picture area, the
    // host's two questions). Throws when it cannot start. Any thread.
    virtual void Start(const char* name, const uint8_t mac[6], int maxWidth, int maxHeight,
                       TMirrorAllowEvent allow, TMirrorNameEvent getName) = 0;
    // True while it runs. Any thread.
    virtual bool IsRunning() const = 0;
    // What did not come up at the running receiver's start, one line each. Any thread.
    virtual QStringList StartProblems() const = 0;
    // Ends it when it runs. Never on a receiver thread.
    virtual void Shutdown() = 0;
};

// The two screen push engines: the desktop-duplication engine and the x11grab one.
enum class TPushEngine { Duplication, Grab };

class TMediaEngines {
public:
    // The screen broadcast: starts unless one runs (throws the engine's failure), stops, asks.
    virtual void BroadcastStart() = 0;
    virtual void BroadcastStop() = 0;
    virtual bool IsBroadcasting() = 0;
    // The screen push to a group screen, on the engine given.
    virtual bool PushStart(TPushEngine engine, const QString& url, int width, int height) = 0;
    virtual bool IsPushing(TPushEngine engine, const QString& url) = 0;
    virtual void PushStop(TPushEngine engine) = 0;
    // A new, stopped mirroring receiver, owned by the caller.
    virtual TMirrorReceiverControl* NewMirrorReceiver() = 0;

protected:
    ~TMediaEngines() = default;
};

// The one function the module exports (extern "C", by this name): its engines, alive until
// the process ends.
using TMediaEnginesEntry = TMediaEngines* (*)();
inline constexpr const char* MediaEnginesEntryName = "OmxMediaEngines";
