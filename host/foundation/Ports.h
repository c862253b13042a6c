// The host's fixed ports. Each default can be moved with the environment variable
// OMX_PORT_<default> (OMX_PORT_9529=0 picks a free port), so that test runs side by side
// do not collide.
#pragma once

#include <QtGlobal>

quint16 ServerPort(quint16 defaultPort);
