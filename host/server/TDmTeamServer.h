// The group-screen server: listens on TCP 1235 for the whole run and serves the group screens
// through the device protocol's frame engine with a table of its own (TEAM_LOGIN,
// GET_TEAM_SCREEN_STATUS, GET_MAX, GET_ACT, GROUP_CHAT_LIST, GROUP_CHAT_GET). The group
// pushes go out through the push engine on the server's own pool: each screen's frames queue
// on its connection in call order. Groups and students are named by number, so no model
// pointer crosses a thread.
#pragma once

#include "TCmdEntry.h"
#include "TFrameEngine.h"
#include "TMirrorStart.h"
#include "TPushPool.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace google::protobuf {
class Descriptor;
class Message;
} // namespace google::protobuf
namespace omx::platform {
class TTcpServer;
}
namespace omx3 {
class TeamScreenStatusPb;
}

// A group screen with a live connection, as a copy taken under the model lock.
struct TConnectedScreen {
    qint32 num = 0;   // its group number (TTeamScreen::Num)
    QString ip;       // the peer address of its connection
    qint32 width = 0; // the size it reported at its first login
    qint32 height = 0;
};

// The group-screen stream supervisor as the server runs it. start runs once, at the end of
// Start; stop runs in the destructor before the screens are freed and must return promptly
// (it ends the supervisor's thread and joins it). Either may be empty.
struct TTeamSupervisor {
    std::function<void()> start;
    std::function<void()> stop;
};

// The name the teacher's own mirroring receiver announces, whoever starts it.
inline constexpr const char* MainReceiverName = "ZELKO_MAIN";

class TDmTeamServer : public QObject {
    Q_OBJECT
public:
    // Enters the command table and opens the listening port; a port that cannot be opened ends
    // start-up with the reason (TStartupAbort).
    explicit TDmTeamServer(QObject* owner = nullptr);
    // Stops the supervisor, closes every connection and joins its thread, waits (bounded) for
    // the pushes under way, then frees the group screens and resets the display mode.
    ~TDmTeamServer() override;

    // The supervisor that Start starts. Before Start; UI thread.
    void SetSupervisor(TTeamSupervisor supervisor);
    // At program start: the mirroring receiver as MainReceiverName when none runs, then the
    // supervisor. A receiver that cannot start is logged; the server runs on. UI thread.
    void Start(const TMirrorHost& mirror);

    quint16 ListenPort() const;

    // Every group screen with a live connection, in ascending group number. Takes the model
    // lock; any thread.
    static std::vector<TConnectedScreen> ConnectedScreens();
    // The display mode as the screens are told it: mode 2 as 3 when pushed (forPush), as 2 when
    // asked for. Model lock held by the caller.
    static void FillScreenStatus(omx3::TeamScreenStatusPb& status, bool forPush);

    // The emitters. Each takes over the message and the files, serialises the message once at
    // the call and queues one frame per screen on its connection; a screen's frames go out in
    // the order of the calls, each stamped with the screen's next push counter. A missing file
    // refuses the push (logged). Any thread, model lock held or not.
    //
    // One push to every connected group screen; returns at once.
    virtual void EmitToTeamAll(qint32 command, std::unique_ptr<google::protobuf::Message> message,
                               std::unique_ptr<QStringList> files = nullptr);
    // One push to the group's screen when one is connected; nothing is sent otherwise. Off the
    // UI thread it returns once the frame was written or given up (a screen that stops reading
    // is dropped after the write time-out); on the UI thread it returns at once. Never with the
    // model lock held off the UI thread.
    virtual void Emit(qint32 groupId, qint32 command, std::unique_ptr<google::protobuf::Message> message,
                      std::unique_ptr<QStringList> files = nullptr);
    // PUSH_TEAM with the members of the group to its screen when one is connected. Waits as
    // Emit.
    virtual void PushTeam(qint32 groupId);
    // PUSH_TEAM_UPDATE with the student (by account) to his group's screen when one is
    // connected. Waits as Emit.
    virtual void PushTeamUpdate(qint32 groupId, const QString& account);
    // PUSH_TEAM_UPDATE with only the student's account to the screen of the group he left,
    // when one is connected. Waits as Emit.
    virtual void PushTeamLeave(qint32 groupId, const QString& account);
    // PUSH_TEAM_SCREEN_STATUS with the display mode to every group screen; returns at once.
    virtual void PushTeamScreenStatus();

    // Waits, at most ms, until no push is queued or being written; false when one still is.
    bool WaitPushesDone(int ms) { return FPool.WaitForDone(ms); }
    // Connections whose thread has not ended yet.
    std::size_t OpenConnections() const { return FEngine.OpenConnections(); }

private:
    template <class Req, class Handler>
    void RegisterCmd(qint32 command, TCaller who, Handler handler, bool login = false) {
        ::RegisterCmd<Req>(FCmdMap, command, who, std::move(handler), login);
    }
    // The group-screen command set, one registering method per command.
    void OnTeamLogin();
    void OnGetTeamScreenStatus();
    void OnGetMax();
    void OnGetAct();
    void OnGroupChatList();
    void OnGroupChatGet();
    void Stop();
    // The group's screen for a push (connected, of the open lesson's group), or null. Model
    // lock held by the caller.
    static TUserBase* PushTarget(qint32 groupId);

    // The write pool of the group pushes; goes last, after the engine and the server.
    TPushPool FPool{10};
    // Filled in the constructor, only read afterwards: readers need no lock.
    TCmdTable FCmdMap;
    TFrameEngine FEngine;
    // Only the UI thread creates and stops it.
    std::unique_ptr<omx::platform::TTcpServer> FTcpServer;
    TTeamSupervisor FSupervisor;
    bool FSupervisorStarted = false; // UI thread
};

// The one group-screen server of the run, set while it exists.
inline TDmTeamServer* DmTeamServer = nullptr;
