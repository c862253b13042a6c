// Test-only access to the device server, for tests and benchmarks until the login handlers
// land. Nothing here can be reached from the wire: it is C++ called in-process.
#pragma once

#include "ModelLock.h"
#include "TDeviceConnection.h"
#include "TDmServer.h"
#include "TUdpRecvThread.h"

struct TDmServerTestHooks {
    // Replaces the handler of a registered command, which anyone may then send; false when the
    // command is not in the table. Before StartServer: the table is read without a lock while
    // connections are served.
    static bool SetHandler(TDmServer& server, qint32 command, TRecvCallbackNotify handler) {
        const auto entry = server.FCommands.find(command);
        if (entry == server.FCommands.end()) return false;
        entry->second.handler = std::move(handler);
        entry->second.who = TCaller::Anyone;
        return true;
    }

    static std::size_t CommandCount(const TDmServer& server) { return server.FCommands.size(); }

    // Binds the live connection whose peer (device side) port is peerPort to user, as a login
    // would; false when no such connection is open.
    static bool BindUser(TDmServer& server, quint16 peerPort, TUserBase* user) {
        const std::shared_ptr<TDeviceConnection> context = server.FEngine.FindByPeerPort(peerPort);
        if (!context) return false;
        {
            TModelLock lock;
            user->connection = context;
            user->peerIp = context->PeerIp();
            context->user = user;
        }
        context->Socket().MarkSignedIn();
        return true;
    }

    // The limits the next StartServer listens with (a smaller cap keeps a test small).
    static void SetLimits(TDmServer& server, const omx::platform::TTcpServerLimits& limits) {
        server.FLimits = limits;
    }

    // The screen-shot slot of a live connection, held as a shot running there would hold it.
    struct TScreenShotHold {
        explicit TScreenShotHold(std::shared_ptr<TDeviceConnection> c)
            : context(std::move(c)), slot(context.get()) {}
        const std::shared_ptr<TDeviceConnection> context; // outlives the slot
        const TScreenShotSlot slot;
    };
    // Holds it on the connection whose peer port is peerPort; null when no such one is open.
    static std::unique_ptr<TScreenShotHold> HoldScreenShot(TDmServer& server, quint16 peerPort) {
        std::shared_ptr<TDeviceConnection> context = server.FEngine.FindByPeerPort(peerPort);
        return context ? std::make_unique<TScreenShotHold>(std::move(context)) : nullptr;
    }

    static int DiscoverySocket(const TDmServer& server) { return server.FDiscovery->Handle(); }
    static int DiscoveryAnswers(const TDmServer& server) { return server.FUdpThread->Answered(); }

    // Connections whose thread has not ended yet.
    static std::size_t OpenConnections(const TDmServer& server) { return server.FEngine.OpenConnections(); }

    // The accounts of the last broadcast's recipients in the order their writes were queued.
    static std::vector<QString> LastBroadcastOrder(TDmServer& server) {
        std::lock_guard lock(server.FOrderLock);
        return server.FLastBroadcastOrder;
    }
    // The wait of PushGroupOrMark's re-send, 1000 ms unless set.
    static void SetResendDelay(TDmServer& server, int ms) { server.FResendDelayMs = ms; }
    // Waits (bounded) until no background push runs and the pool is idle.
    static bool WaitPushesDone(TDmServer& server, int ms) {
        return server.FJobs.WaitIdle(ms) && server.FPushPool.WaitForDone(ms);
    }
    static int BackgroundJobs(TDmServer& server) { return server.FJobs.Running(); }

    // The answer the server would write for a request read on context (for the fuzzer).
    static TOutFrame Answer(TDmServer& server, const std::shared_ptr<TDeviceConnection>& context,
                            TRequest& request) {
        return server.FEngine.Answer(context, request);
    }
};
