// What the group-screen mode dialog and the stream supervisor share: the push target of a
// group screen and the size pushed, the world outside the model they act on (the screen push
// engine, the mirroring display, the clock, the status push), and the two steps both take on
// the mode values: the fall-back to independent display when the mirroring display is gone,
// and the push starts of main-screen broadcast.
#pragma once

#include <QLoggingCategory>
#include <QSize>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

// Mode changes that were refused or pushes that could not start.
Q_DECLARE_LOGGING_CATEGORY(lcTeamScreen)

struct TTeamScreenServices {
    // The group-screen server listens (the supervisor acts only then).
    std::function<bool()> Serving;
    // PUSH_TEAM_SCREEN_STATUS to every group screen; returns at once.
    std::function<void()> PushStatus;
    // The screen push engine that the system's version picks.
    std::function<bool(const QString& url, int width, int height)> PushStart;
    std::function<bool(const QString& url)> IsPushing;
    std::function<void()> PushStop;
    // The mirroring display window exists, is a window and is visible.
    std::function<bool()> MirrorWindowShown;
    // Milliseconds of the 32-bit media clock (it wraps).
    std::function<uint32_t()> Clock;
};

// The real ones: the engine GetOsVersion picks (the desktop-duplication engine from 8.1 on),
// the mirroring display found through the platform's addressable windows, timeGetTime, and
// DmTeamServer's status push and listener.
TTeamScreenServices RealTeamScreenServices();

// The group screens' push port: OMX_GROUP_SCREEN_PUSH_PORT, else 5000. It has an override of
// its own because OMX_PORT_5000 moves the mirroring receiver's port.
quint16 TeamPushPort();
// "rtsp://" + the screen's address + ":5000/" (an IPv6 address in brackets).
QString TeamPushUrl(const QString& peerIp);
// The teacher's screen size as pushed: at most 1920 x 1080.
QSize TeamPushSize(QSize screen);

// The primary monitor's size in physical pixels (what the capture grabs). The UI thread reads
// it and caches it here for the supervisor, which must not ask the windowing system.
void CacheTeamScreenSize(QSize physical);
// The cached size; empty until the UI thread cached one.
QSize CachedTeamScreenSize();

// Set by the mode dialog for its whole life (UI thread); the supervisor idles while it is set.
inline std::atomic<bool> TeamFormExists{false};

// Mode 4, or mode 3 with a group: a mode that shows group screens in the mirroring display.
// Takes the model lock.
bool TeamModeNeedsMirrorWindow();

// When such a mode runs and the mirroring display is gone or hidden: mode 1, no group, no
// comparison, and the status push. The window is looked up with the model lock released, so
// the mode is written only when it still holds under the lock. True when it fell back.
bool FallBackWithoutMirrorWindow(const TTeamScreenServices& services);

// A connected group screen's push target, read under the model lock.
struct TTeamPushTarget {
    quint32 Num = 0;
    QString Url;
    quint32 LastPushTry = 0;
};
// Every group screen with a connection, in ascending group number.
std::vector<TTeamPushTarget> ConnectedPushTargets();
// Stores a push start's stamp on the screen of that number, when it is still listed.
void SetLastPushTry(quint32 num, quint32 stamp);

// Starts a push of the teacher's screen to the target at the cached size. LastPushTry is `now`
// while it starts and stays so when it fails (the supervisor retries from there); 0 once it
// started. True when it started; false without a cached size. Model lock released.
bool StartTeamPush(const TTeamScreenServices& services, const TTeamPushTarget& target, uint32_t now);
