// A socket bound to one of this machine's ports on every address: the one way the servers
// open their ports.
#pragma once

#include "posix/Fd.h"

#include <QString>

namespace omx::platform {

enum class TBindKind { Udp, TcpListen };

// kind bound on 0.0.0.0:port (0: any free port); a TCP listener gets SO_REUSEADDR first, so a
// restart within TIME_WAIT succeeds, and listens. boundPort receives the port it got. Invalid
// on failure, and error (when given) then says "无法打开<UDP|TCP>端口<port>：<why>".
Fd BindServerSocket(TBindKind kind, quint16 port, quint16* boundPort, QString* error);

} // namespace omx::platform
