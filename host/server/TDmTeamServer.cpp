#include "TDmTeamServer.h"

#include "Ports.h"
#include "TStartupAbort.h"

TDmTeamServer::TDmTeamServer(QObject* owner) : QObject(owner) {
    setObjectName(QStringLiteral("DmTeamServer"));
    QString error;
    FListener = TBoundSocket::Bind(TBoundSocket::TcpListen, ServerPort(1235), &error);
    if (!FListener) throw TStartupAbort(error);
}

TDmTeamServer::~TDmTeamServer() = default;
