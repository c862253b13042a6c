// The device command set: one registering method per command, each with its request type
// and its handler. A handler whose body has not been written yet refuses with UNKNOW.
#include "TDmServer.h"

#include "LessonBiz.pb.h"
#include "TLessonBiz.pb.h"
#include "TOmxException.h"

#include <google/protobuf/descriptor.h>

using omx3::Cmd;

namespace {

void NotHandledYet(TUserBase*&, google::protobuf::Message*, QIODevice*,
                   std::unique_ptr<google::protobuf::Message>&, QStringList&) {
    throw TOmxException(omx3::UNKNOW, QStringLiteral("未知的指令"));
}

} // namespace

void TDmServer::RegisterCmd(qint32 command, const google::protobuf::Descriptor* descriptor,
                            TRecvCallbackNotify handler, bool login) {
    // The first registration of a command stays in force.
    FCommands.try_emplace(command, TCmdEntry{descriptor, std::move(handler), login});
}

void TDmServer::OnTWinOpt() {
    RegisterCmd(omx3::START_OPT, omx3::StartOptReq::descriptor(), NotHandledYet);
}
