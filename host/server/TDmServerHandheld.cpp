// The teacher's handheld: its login as the course's teacher, the window-state report that
// lets it show and drive the host's dialogs, and the size of the teacher's screen.
#include "TDmServer.h"

#include "LessonBiz.pb.h"
#include "ModelLock.h"
#include "ServerLog.h"
#include "TDmRequests.h"
#include "TLessonBiz.pb.h"
#include "TSubject.h"
#include "TSysConfig.h"
#include "TTeacher.h"
#include "TWinStatState.h"
#include "TZkDisplay.h"
#include "Utils.h"

#include <algorithm>

namespace {

constexpr qint32 HostVersionCode = 4;

} // namespace

void TDmServer::FillWinStat(omx3::TWinStat& report) {
    report.Clear();
    WinStatState.Fill(report);
    report.set_airplay(SysConfig && SysConfig->airplay.load() ? 1 : 0);
}

QSize TDmServer::CappedScreenSize(const QSize& workArea) {
    return {std::min(workArea.width(), 1920), std::min(workArea.height(), 1080)};
}

void TDmServer::OnTLogin() {
    RegisterCmd<omx3::LessonLoginReq>(
        omx3::T_LESSON_LOGIN, TCaller::Anyone,
        [this](TUserBase*& user, const omx3::LessonLoginReq& request, TReply& reply) {
            const QString peer = RequestPeerIp();
            if (FTeacherLogins.Blocked(peer))
                throw TOmxException(omx3::MORE_LOGIN_ERROR_LIMIT, QStringLiteral("登录错误次数过多"));
            TModelLock lock;
            RequireLesson();
            TTeacher* teacher = CurrentTeacher;
            if (!teacher || !teacher->HasAccount() ||
                !teacher->CheckLogin(WireText(request.id()), WireText(request.password()))) {
                FTeacherLogins.Failed(peer);
                // The address only: what was typed stays out of every log.
                qCWarning(lcDevices) << "refused a teacher login from" << peer;
                throw TOmxException(omx3::PWD_ERROR, QStringLiteral("账号或密码错误"));
            }
            FTeacherLogins.Succeeded(peer);
            user = teacher;
            auto answer = std::make_unique<omx3::TLessonLoginRes>();
            answer->set_teacher(ToUtf8(teacher->name));
            if (CurrentSubject) answer->set_subject(ToUtf8(CurrentSubject->SubjectName));
            answer->set_versioncode(HostVersionCode);
            reply.response = std::move(answer);
        },
        true);
}

void TDmServer::OnTGetStat() {
    RegisterCmd<omx3::GetWinStatReq>(omx3::GET_WIN_STAT, TCaller::Teacher,
                                     [](TUserBase*&, const omx3::GetWinStatReq&, TReply& reply) {
                                         auto answer = std::make_unique<omx3::GetWinStatRes>();
                                         FillWinStat(*answer->mutable_winstat());
                                         reply.response = std::move(answer);
                                     });
}

void TDmServer::OnTWinOpt() {
    RegisterCmd<omx3::StartOptReq>(
        omx3::START_OPT, TCaller::Teacher,
        [this](TUserBase*& user, const omx3::StartOptReq& received, TReply& reply) {
            // The switch gets copies: a wait refused by the server's stop returns at once, and the
            // switch may still run after that, on its own copies.
            auto request = std::make_shared<const omx3::StartOptReq>(received);
            auto answer = std::make_shared<omx3::StartOptRes>();
            auto reports = std::make_shared<std::vector<TPushTaskPtr>>();
            DebugLogFmt("WinOpt: %d %d %d\n", request->win(), request->fun(), request->opt());
            answer->set_code(0);
            if (const auto hook = FHooks.WinOpt)
                FUiWaits.Run([hook, teacher = static_cast<const TUserBase*>(user), request, answer, reports] {
                    hook(teacher, *request, *answer, *reports);
                });
            // The reports the operation queued reach the handheld before its answer. Each is
            // settled by its write, or by the time-out that drops a handheld that stops reading.
            for (const TPushTaskPtr& report : *reports)
                report->WaitFor(WriteTimeoutMs() + 1000);
            if (!answer->has_code()) answer->set_code(0);
            reply.response = std::make_unique<omx3::StartOptRes>(*answer);
        });
}

void TDmServer::OnTScreenResolution() {
    RegisterCmd<omx3::TScreenResolutionReq>(
        omx3::T_SCREEN_RESOLUTION, TCaller::Teacher,
        [](TUserBase*&, const omx3::TScreenResolutionReq&, TReply& reply) {
            // The monitor list is built once at start-up and never changes.
            const TRect work = GetPrimaryMonitor()->WorkRect;
            const QSize size = CappedScreenSize({work.Width(), work.Height()});
            auto answer = std::make_unique<omx3::TScreenResolutionRes>();
            answer->set_code(0);
            answer->set_w(size.width());
            answer->set_h(size.height());
            reply.response = std::move(answer);
        });
}
