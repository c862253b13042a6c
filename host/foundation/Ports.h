// The host's fixed ports. Each default can be moved with the environment variable
// OMX_PORT_<default> (OMX_PORT_9529=0 picks a free port), so that test runs side by side
// do not collide.
#pragma once

#include <QtGlobal>

quint16 ServerPort(quint16 defaultPort);

// Where the lesson announcement goes: 255.255.255.255, or the IPv4 address in the environment
// variable OMX_BROADCAST_ADDRESS (tests point it at 127.0.0.1). Host byte order.
quint32 BroadcastAddress();
