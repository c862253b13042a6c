// The door of the device protocol: a student's LESSON_LOGIN and SIGN_IN. They decide who may
// join the lesson, keep one device to one student, add students who are not on the roster
// when the teacher allows it, sign students in, and move a student to his newest connection.
#include "TDmServer.h"

#include "Global.h"
#include "HostMessages.h"
#include "LessonBiz.pb.h"
#include "ModelLock.h"
#include "TAct.h"
#include "TDeviceConnection.h"
#include "TDmRequests.h"
#include "TLesson.h"
#include "TRandom.h"
#include "TStudent.h"
#include "TSubject.h"
#include "TSysConfig.h"
#include "TTeacher.h"
#include "TTeam.h"
#include "Utils.h"

#include <algorithm>

namespace {

// The host's protocol version, sent in both login answers.
constexpr qint32 HostVersionCode = 4;
// LESSON_LOGIN admits nobody while this many students are signed in or agent-signed.
constexpr int SignInCap = 300;
// An account is a roster key and part of answer file names.
constexpr int MaxAccountLength = 64;

struct TLoginRequest {
    QString id;
    QString truename;
    QString udid;
    qint32 versionCode = 0;
};

TLoginRequest ReadLogin(const omx3::LessonLoginReq& request) {
    return {WireText(request.id()), WireText(request.truename()), WireText(request.udid()),
            request.has_versioncode() ? request.versioncode() : 0};
}

bool AutoJoin() {
    return SysConfig && SysConfig->allowApply.load();
}

int SignedInCount() {
    int count = 0;
    if (Students)
        for (const auto& [account, student] : *Students)
            if (student->signinState == SS_SIGNIN || student->signinState == SS_AGENT_SIGNIN) ++count;
    return count;
}

TStudent* RosterStudent(const QString& account) {
    if (!Students) return nullptr;
    const auto found = Students->find(account);
    return found == Students->end() ? nullptr : found->second;
}

// A device id of two characters or more serves only the account that signed in with it first.
void CheckDevice(const QString& udid, const QString& account) {
    if (udid.size() < 2 || !StudentsByDevice) return;
    const auto found = StudentsByDevice->find(udid);
    if (found != StudentsByDevice->end() && found->second->account != account)
        throw TOmxException(omx3::UDID_SIGNINED, QStringLiteral("一台设备只能给一个学生签到"));
}

// The account becomes a roster key and a part of file names: nothing that could name a folder
// or hide in a listing.
void CheckAccount(const QString& account) {
    const bool bad = account.isEmpty() || account.size() > MaxAccountLength ||
                     std::any_of(account.begin(), account.end(), [](QChar c) {
                         return c == u'/' || c == u'\\' || c.category() == QChar::Other_Control;
                     });
    if (bad) throw TOmxException(omx3::PARAM, QStringLiteral("账号不合法"));
}

void RefusePassword() {
    throw TOmxException(omx3::PWD_ERROR, QStringLiteral("账号或密码错误"));
}

std::unique_ptr<omx3::LessonLoginRes> LoginAnswer(qint32 signin, const TLesson& lesson) {
    auto answer = std::make_unique<omx3::LessonLoginRes>();
    answer->set_signin(signin);
    answer->set_teacher(ToUtf8(CurrentTeacher ? CurrentTeacher->name : QString()));
    if (CurrentSubject) answer->set_subject(ToUtf8(CurrentSubject->SubjectName));
    answer->set_seqnum(lesson.num);
    answer->set_versioncode(HostVersionCode);
    return answer;
}

} // namespace

void TDmServer::OnLogin() {
    RegisterCmd<omx3::LessonLoginReq>(
        omx3::LESSON_LOGIN, TCaller::Anyone,
        [this](TUserBase*& user, const omx3::LessonLoginReq& received, TReply& reply) {
            const TLoginRequest request = ReadLogin(received);
            DebugLogFmt("LoginId = %s\n", request.id.toUtf8().constData());
            TStudent* student = nullptr;
            TStudent* displaced = nullptr; // his older connection is told to go
            qint32 signin = 0;
            {
                TModelLock lock;
                TLesson* lesson = RequireLesson();
                student = RosterStudent(request.id);
                // Old clients (version 0 or less) know at most 9 groups and 6 options, and no group work.
                if (request.versionCode <= 0 && LessonBeyondOldClients(*lesson))
                    throw TOmxException(omx3::SYSTEM, QStringLiteral("客户端版本太低，不能接入本服务器"));
                if (SignedInCount() >= SignInCap)
                    throw TOmxException(omx3::LOGIN_USER_TOO_MORE, QStringLiteral("本次课登录人数已达上限"));
                if (!student && !AutoJoin()) RefusePassword();
                if (student) student->versionCode = request.versionCode;
                CheckDevice(request.udid, request.id);
                // A second login on the connection he already has must not tell it to go.
                if (student && student->connection && student->connection->IsConnected() &&
                    student->connection.get() != static_cast<TUserConnection*>(RequestConnection()))
                    displaced = student;
                if (!student) {
                    signin = CurrentSubject ? 2 : 3;
                } else if (!IsTimeSet(student->signinTime) ||
                           (lesson->IsSecondSignInOpen() && !IsTimeSet(student->secondSigninTime))) {
                    signin = 1;
                } else {
                    signin = 0;
                    user = student;
                }
                reply.response = LoginAnswer(signin, *lesson);
            }
            if (displaced) Emit(displaced, omx3::PUSH_DISCONNECT, nullptr);
            if (signin != 0) return;
            PostToMainWindow(WM_STUDENTS_CHANGED);
            PushGroupOrMark(student, true);
        },
        true);
}

void TDmServer::OnSignin() {
    RegisterCmd<omx3::LessonLoginReq>(
        omx3::SIGN_IN, TCaller::Anyone,
        [this](TUserBase*& user, const omx3::LessonLoginReq& received, TReply& reply) {
            const TLoginRequest request = ReadLogin(received);
            CheckAccount(request.id);
            TStudent* student = nullptr;
            {
                TModelLock lock;
                TLesson* lesson = RequireLesson();
                student = RosterStudent(request.id);
                if (!student && !AutoJoin()) RefusePassword();
                CheckDevice(request.udid, request.id);
                if (!student && !CurrentSubject) {
                    reply.response = LoginAnswer(1, *lesson);
                    return;
                }
                if (!student) {
                    const QString name =
                        request.truename.isEmpty() ? QStringLiteral("未命名") : request.truename;
                    student = CurrentSubject->AddStudent(request.id, name);
                    // A late sign-up in a lesson of random groups joins a group drawn from all of them.
                    if (lesson->GroupMode() == TGroupMode::Random)
                        PlaceInRandomGroup(*student, *lesson, ProcessRandom());
                }
                student->versionCode = request.versionCode;
                user = student;
                student->lastActSeq = 0;
                // Also replaces an agent sign-in or a leave the teacher set without a time.
                if (!IsTimeSet(student->signinTime)) student->SignIn();
                if (lesson->IsSecondSignInOpen() && !IsTimeSet(student->secondSigninTime))
                    student->secondSigninTime = Now();
                if (request.udid.size() >= 2) {
                    if (!StudentsByDevice) StudentsByDevice = std::make_unique<TStudentMap>();
                    StudentsByDevice->try_emplace(request.udid, student);
                }
                reply.response = LoginAnswer(0, *lesson);
            }
            // Answered only once a write holds the sign-in (and a late sign-up's row); DB when
            // it failed, the student signed in all the same.
            const TSaveTicket saved = FHooks.RefreshStatistics ? FHooks.RefreshStatistics() : TSaveTicket();
            const bool stored = saved.Wait();
            PostToMainWindow(WM_STUDENTS_CHANGED);
            if (!stored) RefuseNotStored();
            PushGroupOrMark(student, true);
        },
        true);
}
