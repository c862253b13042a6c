// A socket bound to one of the host's ports on every address, owned for the life of a server.
#pragma once

#include <QString>

#include <memory>

class TBoundSocket {
public:
    enum Kind { Udp, TcpListen };

    // Binds kind on 0.0.0.0:port (0: any free port); on failure returns null and says why.
    static std::unique_ptr<TBoundSocket> Bind(Kind kind, quint16 port, QString* error);
    ~TBoundSocket();
    TBoundSocket(const TBoundSocket&) = delete;
    TBoundSocket& operator=(const TBoundSocket&) = delete;

    int Handle() const { return FHandle; }
    quint16 Port() const { return FPort; }

private:
    TBoundSocket(int handle, quint16 port) : FHandle(handle), FPort(port) {}
    int FHandle;
    quint16 FPort;
};
