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

void TDmServer::OnGetGroup() {
    RegisterCmd(omx3::GET_GROUP, omx3::GetGroupReq::descriptor(), NotHandledYet);
}

void TDmServer::OnSelectGroup() {
    RegisterCmd(omx3::SELECT_GROUP, omx3::SelectGroupReq::descriptor(), NotHandledYet);
}

void TDmServer::OnGroupChatCreate() {
    RegisterCmd(omx3::GROUP_CHAT_CREATE, omx3::GroupChatCreateReq::descriptor(), NotHandledYet);
}

void TDmServer::OnGroupChatQuash() {
    RegisterCmd(omx3::GROUP_CHAT_QUASH, omx3::GroupChatQuashReq::descriptor(), NotHandledYet);
}

void TDmServer::OnGroupChatList() {
    RegisterCmd(omx3::GROUP_CHAT_LIST, omx3::GroupChatListReq::descriptor(), NotHandledYet);
}

void TDmServer::OnGroupChatGet() {
    RegisterCmd(omx3::GROUP_CHAT_GET, omx3::GroupChatGetReq::descriptor(), NotHandledYet);
}

void TDmServer::OnQuick() {
    RegisterCmd(omx3::QUICK, omx3::QuickReq::descriptor(), NotHandledYet);
}

void TDmServer::OnAsk() {
    RegisterCmd(omx3::ASK, omx3::AskReq::descriptor(), NotHandledYet);
}

void TDmServer::OnMark() {
    RegisterCmd(omx3::MARK, omx3::MarkReq::descriptor(), NotHandledYet);
}

void TDmServer::OnEvaluate() {
    RegisterCmd(omx3::EVALUATE, omx3::EvaluateReq::descriptor(), NotHandledYet);
}

void TDmServer::OnGetStat() {
    RegisterCmd(omx3::GET_STAT, omx3::GetStatReq::descriptor(), NotHandledYet);
}

void TDmServer::OnScreenResolution() {
    RegisterCmd(omx3::SCREEN_RESOLUTION, omx3::ScreenResolutionReq::descriptor(), NotHandledYet);
}

void TDmServer::OnGetScreenshot() {
    RegisterCmd(omx3::GET_SCREENSHOT, omx3::GetScreenshotReq::descriptor(), NotHandledYet);
}

void TDmServer::OnGetEval() {
    RegisterCmd(omx3::GET_EVAL_PLANS, omx3::GetEvalPlansReq::descriptor(), NotHandledYet);
}

void TDmServer::OnSubmitEvalAnswer() {
    RegisterCmd(omx3::SUBMIT_EVAL_PLAN_ANSWER, omx3::SubmitEvalPlanAnswer::descriptor(), NotHandledYet);
}

void TDmServer::OnTWinOpt() {
    RegisterCmd(omx3::START_OPT, omx3::StartOptReq::descriptor(), NotHandledYet);
}
