// The device server: discovery on UDP 9529 from start-up on, and later the lesson's command
// server for the students' devices and the teacher's handheld.
#pragma once

#include "TBoundSocket.h"

#include <QObject>

#include <memory>

class TDmServer : public QObject {
    Q_OBJECT
public:
    // Binds the discovery port; a port that cannot be bound ends start-up with the reason
    // (TStartupAbort).
    explicit TDmServer(QObject* owner = nullptr);
    ~TDmServer() override;

    quint16 DiscoveryPort() const { return FDiscovery->Port(); }

private:
    std::unique_ptr<TBoundSocket> FDiscovery;
};

// The one device server of the run, set while it exists.
inline TDmServer* DmServer = nullptr;
