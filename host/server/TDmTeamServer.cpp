#include "TDmTeamServer.h"

#include "Airplay.h"
#include "Ports.h"
#include "TStartupAbort.h"

#include <google/protobuf/message.h>

TDmTeamServer::TDmTeamServer(QObject* owner) : QObject(owner) {
    setObjectName(QStringLiteral("DmTeamServer"));
    QString error;
    FListener = TBoundSocket::Bind(TBoundSocket::TcpListen, ServerPort(1235), &error);
    if (!FListener) throw TStartupAbort(error);
}

TDmTeamServer::~TDmTeamServer() = default;

void TDmTeamServer::Start(const TMirrorHost& mirror) {
    if (!AirplayIsRunning()) MirrorReceiverStart(QStringLiteral("ZELKO_MAIN"), mirror);
}

// Until the group screens' connections are served, no screen is connected: nothing is sent.
void TDmTeamServer::EmitToTeamAll(qint32, std::unique_ptr<google::protobuf::Message>,
                                  std::unique_ptr<QStringList>) {}

void TDmTeamServer::Emit(qint32, qint32, std::unique_ptr<google::protobuf::Message>,
                         std::unique_ptr<QStringList>) {}

void TDmTeamServer::PushTeam(qint32) {}

void TDmTeamServer::PushTeamUpdate(qint32, const QString&) {}

void TDmTeamServer::PushTeamLeave(qint32, const QString&) {}

void TDmTeamServer::PushTeamScreenStatus() {}
