// The group-screen server: listens on TCP 1235 for the whole run. The device server's pushes
// reach the group screens through the emitters below; groups and students are named by
// number, so no model pointer crosses a thread.
#pragma once

#include "TBoundSocket.h"
#include "TMirrorStart.h"

#include <QObject>
#include <QStringList>

#include <memory>

namespace google::protobuf {
class Message;
}

class TDmTeamServer : public QObject {
    Q_OBJECT
public:
    // Opens the listening port; a port that cannot be opened ends start-up with the reason
    // (TStartupAbort).
    explicit TDmTeamServer(QObject* owner = nullptr);
    ~TDmTeamServer() override;

    // At program start: the mirroring receiver as "ZELKO_MAIN" when none runs. Its failure
    // (TMediaException) passes to the caller.
    void Start(const TMirrorHost& mirror);

    quint16 ListenPort() const { return FListener->Port(); }

    // One push to every connected group screen; returns at once and takes over the message
    // and the files. Any thread, model lock released or held.
    virtual void EmitToTeamAll(qint32 command, std::unique_ptr<google::protobuf::Message> message,
                               std::unique_ptr<QStringList> files = nullptr);
    // One push to the group's screen when one is connected, returning once it was written;
    // nothing is sent otherwise. Takes over the message and the files. May wait for the
    // write, as PushTeam.
    virtual void Emit(qint32 groupId, qint32 command, std::unique_ptr<google::protobuf::Message> message,
                      std::unique_ptr<QStringList> files = nullptr);
    // PUSH_TEAM with the members of the group to its screen when one is connected. May wait
    // for the write: never on the UI thread, never with the model lock held.
    virtual void PushTeam(qint32 groupId);
    // PUSH_TEAM_UPDATE with the student (by account) to his group's screen when one is
    // connected. May wait for the write, as PushTeam.
    virtual void PushTeamUpdate(qint32 groupId, const QString& account);
    // PUSH_TEAM_UPDATE with only the student's account to the screen of the group he left,
    // when one is connected. May wait for the write, as PushTeam.
    virtual void PushTeamLeave(qint32 groupId, const QString& account);
    // PUSH_TEAM_SCREEN_STATUS with the display mode to every group screen; returns at once.
    virtual void PushTeamScreenStatus();

private:
    std::unique_ptr<TBoundSocket> FListener;
};

// The one group-screen server of the run, set while it exists.
inline TDmTeamServer* DmTeamServer = nullptr;
