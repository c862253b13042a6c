// The device command set: one registering method per command, each with its request type
// and its handler.
#include "TDmServer.h"

#include <google/protobuf/descriptor.h>

void TDmServer::RegisterCmd(qint32 command, const google::protobuf::Descriptor* descriptor,
                            TRecvCallbackNotify handler, bool login) {
    // The first registration of a command stays in force.
    FCommands.try_emplace(command, TCmdEntry{descriptor, std::move(handler), login});
}
