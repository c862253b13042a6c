// The group pushes: each message serialised once and queued on the target screens'
// connections, where a worker of the server's pool stamps the screen's push counter and
// writes the frame under the screen's write lock. A busy screen's frames wait in its queue;
// none is dropped and none overtakes another.
#include "TDmTeamServer.h"

#include "ModelLock.h"
#include "ProtoLog.h"
#include "ServerLog.h"
#include "TDeviceConnection.h"
#include "TLesson.h"
#include "TTeam.h"
#include "Team.pb.h"

#include <QCoreApplication>
#include <QThread>

namespace {

std::shared_ptr<const std::string> Serialise(const google::protobuf::Message* message) {
    return std::make_shared<const std::string>(message ? omx::SerializePartial(*message) : std::string());
}

bool OnUiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

TUserBase* TDmTeamServer::PushTarget(qint32 groupId) {
    if (!CurrentLesson || !CurrentLesson->teams) return nullptr;
    const auto team = CurrentLesson->teams->find(groupId);
    if (team == CurrentLesson->teams->end()) return nullptr;
    TTeamScreen* screen = team->second->screen;
    return screen && screen->connection ? screen : nullptr;
}

void TDmTeamServer::EmitToTeamAll(qint32 command, std::unique_ptr<google::protobuf::Message> message,
                                  std::unique_ptr<QStringList> files) {
    // A missing file abandons the whole broadcast before any screen is served.
    if (!PushFilesSendable(command, files.get(), lcScreens())) return;
    const auto body = Serialise(message.get());
    const std::shared_ptr<const QStringList> shared(std::move(files));
    // The walk is the snapshot: each connected screen gets its frame queued under the lock,
    // and the drains start together once it was let go.
    TPushBatch batch(FPool);
    TModelLock lock;
    for (const auto& [number, screen] : TeamScreens)
        if (screen->connection) QueueUserPush(screen.get(), command, body, shared, false, batch);
}

void TDmTeamServer::Emit(qint32 groupId, qint32 command, std::unique_ptr<google::protobuf::Message> message,
                         std::unique_ptr<QStringList> files) {
    if (!PushFilesSendable(command, files.get(), lcScreens())) return;
    const auto body = Serialise(message.get());
    TPushTaskPtr task;
    {
        TPushBatch batch(FPool);
        TModelLock lock;
        TUserBase* screen = PushTarget(groupId);
        if (!screen) return;
        task = QueueUserPush(screen, command, body, std::shared_ptr<const QStringList>(std::move(files)),
                             true, batch);
    }
    // The frame keeps its place in the screen's queue either way; only a thread that may wait
    // for the network waits for it.
    if (task && !OnUiThread() && !ModelLockHeld()) task->Wait();
}

void TDmTeamServer::PushTeam(qint32 groupId) {
    auto message = std::make_unique<omx3::PushTeam>();
    {
        TModelLock lock;
        if (!PushTarget(groupId)) return;
        for (const TStudent* member : CurrentLesson->teams->at(groupId)->members)
            if (member->groupId == groupId) member->FillPb(*message->add_members());
    }
    Emit(groupId, omx3::PUSH_TEAM, std::move(message));
}

void TDmTeamServer::PushTeamUpdate(qint32 groupId, const QString& account) {
    auto message = std::make_unique<omx3::PushTeamUpdate>();
    {
        TModelLock lock;
        if (!PushTarget(groupId) || !Students) return;
        const auto student = Students->find(account);
        if (student == Students->end()) return;
        student->second->FillPb(*message->mutable_member());
    }
    Emit(groupId, omx3::PUSH_TEAM_UPDATE, std::move(message));
}

void TDmTeamServer::PushTeamLeave(qint32 groupId, const QString& account) {
    if (account.isEmpty()) return;
    auto message = std::make_unique<omx3::PushTeamUpdate>();
    message->set_account(ToUtf8(account));
    Emit(groupId, omx3::PUSH_TEAM_UPDATE, std::move(message));
}

void TDmTeamServer::PushTeamScreenStatus() {
    auto message = std::make_unique<omx3::PushTeamScreenStatus>();
    {
        TModelLock lock;
        FillScreenStatus(*message->mutable_status(), true);
    }
    EmitToTeamAll(omx3::PUSH_TEAM_SCREEN_STATUS, std::move(message));
}
