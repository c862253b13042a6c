// The group-screen server: listens on TCP 1235 for the whole run.
#pragma once

#include "TBoundSocket.h"

#include <QObject>

#include <memory>

class TDmTeamServer : public QObject {
    Q_OBJECT
public:
    // Opens the listening port; a port that cannot be opened ends start-up with the reason
    // (TStartupAbort).
    explicit TDmTeamServer(QObject* owner = nullptr);
    ~TDmTeamServer() override;

    quint16 ListenPort() const { return FListener->Port(); }

private:
    std::unique_ptr<TBoundSocket> FListener;
};

// The one group-screen server of the run, set while it exists.
inline TDmTeamServer* DmTeamServer = nullptr;
