#include "TDmServer.h"

#include "Ports.h"
#include "TStartupAbort.h"

TDmServer::TDmServer(QObject* owner) : QObject(owner) {
    setObjectName(QStringLiteral("DmServer"));
    QString error;
    FDiscovery = TBoundSocket::Bind(TBoundSocket::Udp, ServerPort(9529), &error);
    if (!FDiscovery) throw TStartupAbort(error);
}

TDmServer::~TDmServer() = default;
