#include "TActReads.h"

#include "LessonBiz.pb.h"
#include "ModelLock.h"
#include "TAct.h"
#include "TDmRequests.h"
#include "TLesson.h"
#include "TStudent.h"
#include "TTeam.h"

namespace {

// The lesson's group of a group screen; ACT_NOT_EXIST without one. Model lock.
TTeam* ScreenTeam(const TLesson& lesson, const TUserBase* screen) {
    for (const auto& [number, client] : TeamScreens)
        if (client.get() == screen && lesson.teams) {
            const auto team = lesson.teams->find(qint32(number));
            if (team != lesson.teams->end()) return team->second.get();
        }
    throw TOmxException(omx3::ACT_NOT_EXIST, QString());
}

} // namespace

std::unique_ptr<omx3::GetMaxRes> ReadMax(TUserBase* user) {
    TModelLock lock;
    const TLesson& lesson = *RequireLesson();
    // The answer's file is not sent with GET_MAX: GET_DATARESOURCE serves it.
    QStringList scratch;
    if (TStudent* student = user->AsStudent()) {
        auto answer = lesson.BuildMaxRes(student, &scratch);
        answer->set_evaluate(student->evaluateCount);
        return answer;
    }
    return lesson.BuildTeamMaxRes(ScreenTeam(lesson, user), &scratch);
}

std::unique_ptr<omx3::GetActRes> ReadAct(TUserBase* user, qint32 id, QStringList& files) {
    TModelLock lock;
    const TLesson& lesson = *RequireLesson();
    TStudent* student = user->AsStudent();
    TTeam* team = student ? nullptr : ScreenTeam(lesson, user);
    if (!student && id < 1) throw TOmxException(omx3::SYSTEM, QStringLiteral("系统错误"));
    // A group screen gets the next group activity from that number on.
    TAct* act = student ? FindAct(lesson, id) : FindActAtLeast(lesson, id, true);
    // A file still in transfer: the device asks again later.
    if (!act || act->HasPendingFile()) RefuseActNotExist();
    auto answer = std::make_unique<omx3::GetActRes>();
    if (student) {
        student->lastActSeq = act->seq;
        act->FillPb(*answer->mutable_act(), &files, nullptr);
    } else {
        act->FillTeamPb(*answer->mutable_act(), &files, team);
    }
    return answer;
}
