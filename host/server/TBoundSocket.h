// A socket bound to one of the host's ports on every address, owned for the life of a server.
#pragma once

#include "posix/Fd.h"

#include <QString>

#include <memory>

class TBoundSocket {
public:
    enum Kind { Udp, TcpListen };

    // Binds kind on 0.0.0.0:port (0: any free port); on failure returns null and says why.
    static std::unique_ptr<TBoundSocket> Bind(Kind kind, quint16 port, QString* error);

    int Handle() const { return FHandle.Get(); }
    quint16 Port() const { return FPort; }

private:
    TBoundSocket(omx::platform::Fd handle, quint16 port) : FHandle(std::move(handle)), FPort(port) {}
    omx::platform::Fd FHandle;
    quint16 FPort;
};
