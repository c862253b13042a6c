/*
 * Serves the group screens: it fills a command table, listens for connections and answers their
 * requests through the frame engine. A login finds or makes the screen's entry in TeamScreens,
 * ties it to its team in the open lesson and, when the display mode concerns it, has the status
 * pushed to the screens. Handlers share the screens, the lesson and the display mode under the
 * model lock. The table is complete before listening starts, and shutdown runs in a fixed order:
 * supervisor, connections, pushes, then the screens they all use.
 */
#include "TDmTeamServer.h"

#include "LessonBiz.pb.h"
#include "MediaEngines.h"
#include "ModelLock.h"
#include "Ports.h"
#include "ProtoLog.h"
#include "ServerLog.h"
#include "TActReads.h"
#include "TDmRequests.h"
#include "TGroupChatReads.h"
#include "TLesson.h"
#include "TOmxException.h"
#include "TStartupAbort.h"
#include "TTeam.h"
#include "Team.pb.h"
#include "net/TcpServer.h"

#include <google/protobuf/descriptor.h>

Q_LOGGING_CATEGORY(lcScreens, "omx.host.screens")

namespace {

// How long the end of the run waits for the pushes still being written; the connections are
// shut by then, so they end at once.
constexpr int StopWaitMs = 10000;

// An entry in TeamScreens may have no connection or a closed one, so being in the map does not
// mean a screen can be reached.
bool IsConnected(const TTeamScreen& screen) {
    return screen.connection && screen.connection->IsConnected();
}

} // namespace

TDmTeamServer::TDmTeamServer(QObject* owner) : QObject(owner), FEngine(FCmdMap, FPool, lcScreens) {
    setObjectName(QStringLiteral("DmTeamServer"));
    omx::RegisterAllSchemas();
    OnTeamLogin();
    OnGetTeamScreenStatus();
    OnGetMax();
    OnGetAct();
    OnGroupChatList();
    OnGroupChatGet();
    QString error;
    // The table is complete: the first connection may come.
    FTcpServer = omx::platform::TTcpServer::Listen(
        ServerPort(1235), [this](const auto& socket) { FEngine.Serve(socket); }, &error,
        DeviceServerLimits());
    // Throwing from the constructor means the destructor, and with it Stop, does not run; at this
    // point neither a listener nor the supervisor has been started.
    if (!FTcpServer) throw TStartupAbort(error);
}

TDmTeamServer::~TDmTeamServer() {
    Stop();
}

void TDmTeamServer::Stop() {
    // The supervisor reads the screens: it ends before they go.
    if (FSupervisorStarted && FSupervisor.stop) FSupervisor.stop();
    // Cleared, like the listener below, so that a second Stop does not stop the same thing twice.
    FSupervisorStarted = false;
    if (FTcpServer) {
        FTcpServer->Stop();
        FTcpServer.reset();
    }
    // The pushes' frames name the screens they go to: the screens are freed only after them.
    if (!FPool.WaitForDone(StopWaitMs)) qCWarning(lcScreens) << "group-screen pushes still run at the end";
    ClearTeamScreens();
}

// Must come before Start: once a supervisor has been started, a later one's start is not called,
// yet Stop would call its stop.
void TDmTeamServer::SetSupervisor(TTeamSupervisor supervisor) {
    FSupervisor = std::move(supervisor);
}

void TDmTeamServer::Start(const TMirrorHost& mirror) {
    if (mirror.receiver && !mirror.receiver->IsRunning()) {
        if (mirror.screenWidth <= 0 || mirror.screenHeight <= 0) {
            qCWarning(lcScreens) << "no primary monitor: the mirroring receiver is not started";
        } else {
            // A failure here is only logged, so that the supervisor below still starts.
            try {
                MirrorReceiverStart(QString::fromLatin1(MainReceiverName), mirror);
            } catch (const std::exception& e) {
                qCWarning(lcScreens).noquote() << "the mirroring receiver did not start:" << e.what();
            }
        }
    }
    if (!FSupervisorStarted && FSupervisor.start) {
        // Set before the call, so that Stop still calls stop if start throws.
        FSupervisorStarted = true;
        FSupervisor.start();
    }
}

quint16 TDmTeamServer::ListenPort() const {
    return FTcpServer ? FTcpServer->Port() : 0;
}

std::vector<TConnectedScreen> TDmTeamServer::ConnectedScreens() {
    std::vector<TConnectedScreen> screens;
    // Number, address and size are copied out under the lock, so the caller can use the list after
    // it is released.
    TModelLock lock;
    for (const auto& [number, screen] : TeamScreens)
        if (IsConnected(*screen))
            screens.push_back({screen->Num, screen->connection->PeerIp(), screen->Width, screen->Height});
    return screens;
}

// With screens 1 and 3 connected and group 3 broadcasting, ids is {3} and teams holds 1 and 3 with
// their addresses. Comparing 1 and 4 gives just the ids {1, 4}.
void TDmTeamServer::FillScreenStatus(omx3::TeamScreenStatusPb& status, bool forPush) {
    const TTeamScreenMode mode = TeamScreenMode;
    // The screens show the teacher's stream the way they show a group's.
    status.set_mode(
        qint32(forPush && mode == TTeamScreenMode::MainBroadcast ? TTeamScreenMode::GroupBroadcast : mode));
    switch (mode) {
    case TTeamScreenMode::Compare:
        for (qint32 id : CompareScreenIds)
            status.add_ids(id);
        break;
    case TTeamScreenMode::GroupBroadcast:
        status.add_ids(BroadcastScreenId);
        for (const auto& [number, screen] : TeamScreens)
            if (IsConnected(*screen)) {
                omx3::TeamPb& team = *status.add_teams();
                team.set_num(screen->Num);
                team.set_ip(ToUtf8(screen->connection->PeerIp()));
            }
        break;
    case TTeamScreenMode::MainBroadcast:
        // A push reports this mode as a group broadcast, so id 0 fills the place of the group
        // number; an asked-for status keeps the real mode and has no ids.
        if (forPush) status.add_ids(0);
        break;
    case TTeamScreenMode::Independent:
        break;
    }
}

void TDmTeamServer::OnTeamLogin() {
    RegisterCmd<omx3::TeamLoginReq>(
        omx3::TEAM_LOGIN, TCaller::Anyone,
        [this](TUserBase*& user, const omx3::TeamLoginReq& request, TReply& reply) {
            const qint32 num = request.num();
            auto answer = std::make_unique<omx3::TeamLoginRes>();
            // Stays 0 unless the open lesson is grouped and has this team; the screen is still
            // registered and bound to the connection.
            answer->set_num(0);
            bool tell = false;
            {
                TModelLock lock;
                // The first login of a number makes its screen; later ones keep its size.
                auto& slot = TeamScreens[quint32(num)];
                if (!slot) slot = std::make_unique<TTeamScreen>(num, request.w(), request.h());
                // TeamScreens owns the screen; user and the team get plain pointers, valid until
                // ClearTeamScreens.
                TTeamScreen* screen = slot.get();
                user = screen;
                const TLesson* lesson = OpenLesson();
                if (lesson && lesson->Grouped() && lesson->teams)
                    if (const auto team = lesson->teams->find(num); team != lesson->teams->end()) {
                        team->second->screen = screen;
                        answer->set_num(num);
                        // Only members whose own groupId still names this group are sent.
                        for (const TStudent* member : team->second->members)
                            if (member->groupId == num) member->FillPb(*answer->add_members());
                    }
                // Decided under the lock, pushed after it is released. When 1 and 4 are compared,
                // a login of 4 triggers a push and one of 2 does not.
                tell = TeamScreenMode == TTeamScreenMode::GroupBroadcast ||
                       (TeamScreenMode == TTeamScreenMode::Compare && CompareScreenIds.count(num));
            }
            // Queued, never waited for: the answer does not wait for the other screens.
            if (tell) PushTeamScreenStatus();
            reply.response = std::move(answer);
        },
        true);
}

void TDmTeamServer::OnGetTeamScreenStatus() {
    RegisterCmd<omx3::TeamScreenStatusReq>(omx3::GET_TEAM_SCREEN_STATUS, TCaller::Anyone,
                                           [](TUserBase*&, const omx3::TeamScreenStatusReq&, TReply& reply) {
                                               auto answer = std::make_unique<omx3::TeamScreenStatusRes>();
                                               // FillScreenStatus takes no lock itself and relies
                                               // on this one.
                                               TModelLock lock;
                                               FillScreenStatus(*answer->mutable_status(), false);
                                               reply.response = std::move(answer);
                                           });
}

void TDmTeamServer::OnGetMax() {
    RegisterCmd<omx3::GetMaxReq>(
        omx3::GET_MAX, TCaller::Device,
        [](TUserBase*& user, const omx3::GetMaxReq&, TReply& reply) { reply.response = ReadMax(user); });
}

void TDmTeamServer::OnGetAct() {
    RegisterCmd<omx3::GetActReq>(omx3::GET_ACT, TCaller::Device,
                                 [](TUserBase*& user, const omx3::GetActReq& request, TReply& reply) {
                                     // The reply's file list is passed along with the id, so files
                                     // belonging to the activity can go out with the answer.
                                     reply.response = ReadAct(user, request.id(), reply.files);
                                 });
}

// The two chat commands use free functions as handlers, which need nothing from this server
// object.
void TDmTeamServer::OnGroupChatList() {
    RegisterCmd<omx3::GroupChatListReq>(omx3::GROUP_CHAT_LIST, TCaller::Device, OnGroupChatListCmd);
}

void TDmTeamServer::OnGroupChatGet() {
    RegisterCmd<omx3::GroupChatGetReq>(omx3::GROUP_CHAT_GET, TCaller::Device, OnGroupChatGetCmd);
}
