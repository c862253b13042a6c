// Group screens in the model with stand-in connections, and recording stand-ins for what the
// mode dialog and the supervisor act on: the push engine, the mirroring display, the clock
// and the status push. The recorders may be called from the supervisor's thread.
#pragma once

#include "ModelLock.h"
#include "TTeam.h"
#include "TeamScreenPush.h"

#include <QSize>
#include <QString>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class TFakeConnection : public TUserConnection {
public:
    explicit TFakeConnection(QString ip) : FIp(std::move(ip)) {}
    bool IsConnected() const override { return true; }
    QString PeerIp() const override { return FIp; }

private:
    QString FIp;
};

// The group screen of that number, connected from `ip` unless ip is empty.
inline void AddTeamScreen(quint32 num, const QString& ip) {
    TModelLock lock;
    auto& screen = TeamScreens[num];
    if (!screen) screen = std::make_unique<TTeamScreen>();
    screen->peerIp = ip;
    screen->connection = ip.isEmpty() ? nullptr : std::make_shared<TFakeConnection>(ip);
}

// Group numbers in lists (ascending): tables of cases with sets trip a compiler warning.
inline void SetTeamMode(int mode, int syncNum = 0, const std::vector<qint32>& compare = {}) {
    TModelLock lock;
    TeamScreenMode = TTeamScreenMode(mode);
    BroadcastScreenId = syncNum;
    CompareScreenIds = {compare.begin(), compare.end()};
}

struct TModeValues {
    int Mode = 0;
    int SyncNum = 0;
    std::vector<qint32> CompareNums;
    friend bool operator==(const TModeValues&, const TModeValues&) = default;
};

inline TModeValues TeamMode() {
    TModelLock lock;
    return {qint32(TeamScreenMode), BroadcastScreenId, {CompareScreenIds.begin(), CompareScreenIds.end()}};
}

struct TPushStartCall {
    std::string Url;
    int Width = 0;
    int Height = 0;
    std::chrono::steady_clock::time_point At;
};

class TServicesRecorder {
public:
    // URLs whose starts fail; a started URL counts as pushing until PushStop.
    std::set<std::string> refused;
    std::atomic<bool> serving{true};
    std::atomic<bool> windowShown{false};
    std::atomic<int> windowLookups{0};
    std::atomic<uint32_t> clock{1000};
    // Runs inside the window lookup (to change the mode under the caller's feet).
    std::function<void()> duringLookup;

    TTeamScreenServices Services() {
        TTeamScreenServices s;
        s.Serving = [this] { return serving.load(); };
        s.PushStatus = [this] {
            const int mode = TeamMode().Mode;
            std::lock_guard guard(FLock);
            FStatus.push_back({mode, std::chrono::steady_clock::now()});
        };
        s.PushStart = [this](const QString& url, int w, int h) {
            std::lock_guard guard(FLock);
            FStarts.push_back({url.toStdString(), w, h, std::chrono::steady_clock::now()});
            if (refused.count(url.toStdString())) return false;
            FPushing.insert(url.toStdString());
            return true;
        };
        s.IsPushing = [this](const QString& url) {
            std::lock_guard guard(FLock);
            return FPushing.count(url.toStdString()) > 0;
        };
        s.PushStop = [this] {
            std::lock_guard guard(FLock);
            FStops.push_back(std::chrono::steady_clock::now());
            FPushing.clear();
        };
        s.MirrorWindowShown = [this] {
            ++windowLookups;
            if (duringLookup) duringLookup();
            return windowShown.load();
        };
        s.Clock = [this] { return clock.load(); };
        return s;
    }

    std::vector<int> StatusModes() {
        std::lock_guard guard(FLock);
        std::vector<int> modes;
        for (const auto& s : FStatus)
            modes.push_back(s.first);
        return modes;
    }
    std::vector<std::chrono::steady_clock::time_point> StatusTimes() {
        std::lock_guard guard(FLock);
        std::vector<std::chrono::steady_clock::time_point> times;
        for (const auto& s : FStatus)
            times.push_back(s.second);
        return times;
    }
    std::vector<TPushStartCall> Starts() {
        std::lock_guard guard(FLock);
        return FStarts;
    }
    std::vector<std::string> StartUrls() {
        std::vector<std::string> urls;
        for (const auto& s : Starts())
            urls.push_back(s.Url);
        return urls;
    }
    std::vector<std::chrono::steady_clock::time_point> Stops() {
        std::lock_guard guard(FLock);
        return FStops;
    }
    // A running push ended on its own (the receiver went away).
    void EndPush(const std::string& url) {
        std::lock_guard guard(FLock);
        FPushing.erase(url);
    }
    void Clear() {
        std::lock_guard guard(FLock);
        FStatus.clear();
        FStarts.clear();
        FStops.clear();
        FPushing.clear();
    }

private:
    std::mutex FLock; // guards the lists below; any thread
    std::vector<std::pair<int, std::chrono::steady_clock::time_point>> FStatus;
    std::vector<TPushStartCall> FStarts;
    std::vector<std::chrono::steady_clock::time_point> FStops;
    std::set<std::string> FPushing;
};
