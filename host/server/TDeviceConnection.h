// The connection context of one device connection: the socket and the user bound to it.
// Users hold it shared (TUserBase::connection), so a writer that copied it can still write,
// and fail, after the connection closed.
#pragma once

#include "TFrame.h"
#include "TUserBase.h"
#include "net/TcpConnection.h"

#include <memory>

class TDeviceConnection : public TUserConnection {
public:
    explicit TDeviceConnection(std::shared_ptr<omx::platform::TTcpConnection> socket);

    bool IsConnected() const override;
    QString PeerIp() const override;

    // Writes one frame with the model lock released. Frames to a bound user are written under
    // that user's write lock by the caller; false when the write failed (the socket is shut).
    bool Write(const TOutFrame& frame);
    // Shuts the socket; its thread then ends the connection.
    void Disconnect();

    omx::platform::TTcpConnection& Socket() { return *FSocket; }

    // The user bound to the connection; null until a request binds one and after the
    // disconnect. Model lock.
    TUserBase* user = nullptr;

private:
    const std::shared_ptr<omx::platform::TTcpConnection> FSocket;
};
