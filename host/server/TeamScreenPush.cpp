/*
 * Holds what the group-screen modes share: the real service table, the push address and size, and
 * the steps that start a push or leave a mirror mode. Shared model state is read or changed under
 * short model locks, and the services are called with none held. The screen size is cached in an
 * atomic, and a push can start only after a size was stored.
 */
#include "TeamScreenPush.h"

#include "AvClock.h"
#include "MediaModule.h"
#include "ModelLock.h"
#include "SharedNames.h"
#include "TDmTeamServer.h"
#include "TTeam.h"
#include "Utils.h"
#include "ipc/Messaging.h"

#include <QLoggingCategory>

#include <cstdlib>

Q_LOGGING_CATEGORY(lcTeamScreen, "omx.host.teamscreen")

namespace {

// Start, query and stop all choose the engine here, so they address the same pushes.
TPushEngine PushEngine() {
    return GetOsVersion() >= 8.1f ? TPushEngine::Duplication : TPushEngine::Grab;
}

// Width in the high half, height in the low half: one atomic word, no lock.
std::atomic<quint64> ScreenSize{0};

// A comparison, or a group broadcast with its group: the mirroring display shows them.
// Model lock held.
bool ShowsGroupsInMirrorWindow() {
    return TeamScreenMode == TTeamScreenMode::Compare ||
           (TeamScreenMode == TTeamScreenMode::GroupBroadcast && BroadcastScreenId != 0);
}

} // namespace

TTeamScreenServices RealTeamScreenServices() {
    TTeamScreenServices services;
    // The server pointer is read at each call, so the table may be built before the server exists.
    services.Serving = [] { return DmTeamServer != nullptr; };
    services.PushStatus = [] {
        if (DmTeamServer) DmTeamServer->PushTeamScreenStatus();
    };
    services.PushStart = [](const QString& url, int width, int height) {
        return TMediaModule::PushStart(PushEngine(), url, width, height);
    };
    services.IsPushing = [](const QString& url) { return TMediaModule::IsPushing(PushEngine(), url); };
    services.PushStop = [] { TMediaModule::PushStop(PushEngine()); };
    services.MirrorWindowShown = [] {
        using namespace omx::platform;
        // A window that exists but is hidden counts as gone.
        const WindowHandle window = FindWindow(MirrorDisplayWindow.Class(), MirrorDisplayWindow.Title());
        return window != 0 && IsWindow(window) && IsWindowVisible(window);
    };
    services.Clock = [] { return timeGetTime(); };
    return services;
}

quint16 TeamPushPort() {
    const char* value = std::getenv("OMX_GROUP_SCREEN_PUSH_PORT");
    if (!value) return 5000;
    // Surrounding blanks are accepted; text that is no number, 0 and anything above 65535 fall
    // back to the default.
    bool ok = false;
    const uint port = QByteArray(value).trimmed().toUInt(&ok);
    if (!ok || port == 0 || port > 65535) {
        qCWarning(lcTeamScreen) << "OMX_GROUP_SCREEN_PUSH_PORT is not a port number:" << value
                                << "- using 5000";
        return 5000;
    }
    return quint16(port);
}

QString TeamPushUrl(const QString& peerIp) {
    // A colon means IPv6, which needs brackets in a URL, or its own colons would be confused with
    // the one before the port.
    const QString host = peerIp.contains(u':') ? u'[' + peerIp + u']' : peerIp;
    return QStringLiteral("rtsp://%1:%2/").arg(host).arg(TeamPushPort());
}

QSize TeamPushSize(QSize screen) {
    // Each side is capped by itself, not scaled: 2560x1440 gives 1920x1080, and 1280x1024 stays as
    // it is.
    return {std::min(screen.width(), 1920), std::min(screen.height(), 1080)};
}

void CacheTeamScreenSize(QSize physical) {
    // An empty size is ignored, so the last usable one stays.
    if (physical.isEmpty()) return;
    ScreenSize = (quint64(quint32(physical.width())) << 32) | quint32(physical.height());
}

QSize CachedTeamScreenSize() {
    // Before the first store this unpacks to 0x0, which StartTeamPush recognises as empty.
    const quint64 packed = ScreenSize.load();
    return {int(packed >> 32), int(packed & 0xFFFFFFFFu)};
}

bool TeamModeNeedsMirrorWindow() {
    TModelLock lock;
    return ShowsGroupsInMirrorWindow();
}

bool FallBackWithoutMirrorWindow(const TTeamScreenServices& services) {
    if (!TeamModeNeedsMirrorWindow()) return false;
    // Looked up without the model lock, which is why the mode is tested again before it is
    // changed.
    if (services.MirrorWindowShown()) return false;
    {
        TModelLock lock;
        // Someone else may have changed the mode while the window was looked up: theirs wins.
        if (!ShowsGroupsInMirrorWindow()) return false;
        TeamScreenMode = TTeamScreenMode::Independent;
        BroadcastScreenId = 0;
        CompareScreenIds.clear();
    }
    services.PushStatus();
    return true;
}

// Copies what a push needs, so the caller can start pushes without holding the lock. Screens
// without a connection are left out.
std::vector<TTeamPushTarget> ConnectedPushTargets() {
    std::vector<TTeamPushTarget> targets;
    TModelLock lock;
    for (const auto& [num, screen] : TeamScreens)
        if (screen && screen->connection)
            targets.push_back({num, TeamPushUrl(screen->connection->PeerIp()), screen->LastPushTry});
    return targets;
}

void SetLastPushTry(quint32 num, quint32 stamp) {
    TModelLock lock;
    // Searched again by number, since the screen may have gone after its target was copied.
    if (auto it = TeamScreens.find(num); it != TeamScreens.end() && it->second)
        it->second->LastPushTry = stamp;
}

bool StartTeamPush(const TTeamScreenServices& services, const TTeamPushTarget& target, uint32_t now) {
    const QSize screen = CachedTeamScreenSize();
    if (screen.isEmpty()) {
        qCWarning(lcTeamScreen) << "no screen size known: no push to" << target.Url;
        return false;
    }
    // Stamped before the start, so after a failure the retry interval runs from the beginning of
    // the try.
    SetLastPushTry(target.Num, now);
    const QSize size = TeamPushSize(screen);
    const bool started = services.PushStart(target.Url, size.width(), size.height());
    // Zero drops this try's stamp, so a stream that breaks soon afterwards does not have to wait
    // out an interval counted from its successful start.
    if (started) SetLastPushTry(target.Num, 0);
    DebugLogFmt("PushTo: %s\n", qPrintable(target.Url));
    return started;
}
