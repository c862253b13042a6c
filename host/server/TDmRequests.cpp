/*
 * Checks what a device request needs before its handler touches the model, and turns each failure
 * into a TOmxException. RequireCaller and RequireLesson both rest on OpenLesson, so one test
 * decides whether a lesson is open. The connection being served is kept per thread.
 */
#include "TDmRequests.h"

#include "ModelLock.h"
#include "TAct.h"
#include "TDeviceConnection.h"
#include "TLesson.h"
#include "TStudent.h"
#include "TSubject.h"
#include "TTeacher.h"

namespace {

// Work handed to another thread sees that thread's own pointer, so read the connection before
// handing over.
thread_local TDeviceConnection* RequestContext = nullptr;

} // namespace

void RefuseNeedLogin() {
    throw TOmxException(omx3::NEED_LOGIN, QStringLiteral("未上课或需要登录"));
}

void RefuseNotStored() {
    throw TOmxException(omx3::DB, QStringLiteral("数据未能保存，请稍后重试"));
}

void RefuseActNotExist(const QString& text) {
    throw TOmxException(omx3::ACT_NOT_EXIST, text);
}

TLesson* OpenLesson() {
    // Compiled out when Qt's asserts are disabled, so callers must really hold the lock.
    Q_ASSERT(ModelLockHeld());
    return CurrentSubject ? CurrentLesson : nullptr;
}

TLesson* RequireLesson() {
    TLesson* lesson = OpenLesson();
    if (!lesson) RefuseNeedLogin();
    return lesson;
}

void RequireCaller(TCaller who, TUserBase* user) {
    bool plays = true;
    switch (who) {
    case TCaller::Anyone:
        // Returns before the lesson test below.
        return;
    case TCaller::Student:
        plays = user && user->AsStudent();
        break;
    case TCaller::Teacher:
        plays = user && user->AsTeacher();
        break;
    case TCaller::Device:
        plays = user && (user->AsStudent() || user->AsTeamScreen());
        break;
    }
    if (!plays || !OpenLesson()) RefuseNeedLogin();
}

TAct* FindAct(const TLesson& lesson, qint64 num) {
    if (num < 1 || num > qint64(lesson.acts.size())) return nullptr;
    for (const auto& act : lesson.acts)
        if (act->seq == num) return act.get();
    return nullptr;
}

TAct* FindActAtLeast(const TLesson& lesson, qint64 num, bool groupOnly) {
    if (num < 1 || num > qint64(lesson.acts.size())) return nullptr;
    TAct* found = nullptr;
    // The scan cannot stop at the first match: with numbers stored as 3, 1, 2 and num 2, it takes
    // 3, skips 1, then replaces 3 with 2.
    for (const auto& act : lesson.acts)
        if (act->seq >= num && (!groupOnly || act->groupMode > 0) && (!found || act->seq < found->seq))
            found = act.get();
    return found;
}

TDeviceConnection* RequestConnection() {
    return RequestContext;
}

QString RequestPeerIp() {
    return RequestContext ? RequestContext->PeerIp() : QString();
}

void SetRequestConnection(TDeviceConnection* context) {
    RequestContext = context;
}
