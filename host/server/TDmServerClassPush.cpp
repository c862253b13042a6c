// Classroom events that are not activities: the quick answer, the random pick, the second
// sign-in, the three classroom switches and the answer to a join application.
#include "TDmServer.h"

#include "HostMessages.h"
#include "LessonBiz.pb.h"
#include "ModelLock.h"
#include "TLesson.h"
#include "TStudent.h"
#include "TSysConfig.h"

void TDmServer::PushQuick(qint32 cnt) {
    auto message = std::make_unique<omx3::PushQuick>();
    message->set_cnt(cnt);
    // Random start: the same students are not always the first to see it.
    EmitToAll(omx3::PUSH_QUICK, std::move(message), nullptr, true);
}

void TDmServer::PushQuickClose() {
    EmitToAll(omx3::PUSH_QUICK_CLOSE, std::make_unique<omx3::PushQuickClose>());
}

void TDmServer::PushRandom(const std::vector<TStudent*>& students) {
    TModelLock lock;
    for (TStudent* student : students) {
        if (!student->connection) continue;
        auto message = std::make_unique<omx3::PushRandom>();
        message->set_cnt(qint32(students.size()));
        EmitAsync(student, omx3::PUSH_RANDOM, std::move(message));
    }
}

void TDmServer::PushSecondSignin() {
    EmitToAll(omx3::PUSH_SECOND_SIGNIN, std::make_unique<omx3::PushSecondSignin>());
}

void TDmServer::PushStat() {
    auto message = std::make_unique<omx3::PushStudentState>();
    message->set_rtsp(FHooks.IsBroadcasting && FHooks.IsBroadcasting());
    // Without settings (tests) the defaults: no mirroring, screen shots allowed.
    message->set_airplay(SysConfig && SysConfig->airplay.load());
    message->set_screenshot(((SysConfig ? SysConfig->screenshotStat.load() : 3) & 1) != 0);
    EmitToAll(omx3::PUSH_STAT, std::move(message));
}

void TDmServer::PushApplyResult(TStudent* student, bool accepted) {
    if (accepted) {
        {
            TModelLock lock;
            student->lastActSeq = 0;
            if (student->signinTime == 0) student->SignIn();
            if (CurrentLesson && CurrentLesson->IsSecondSignInOpen() && student->secondSigninTime == 0)
                student->secondSigninTime = Now();
            // A device already bound to another student stays his.
            if (!student->udid.isEmpty() && StudentsByDevice)
                StudentsByDevice->try_emplace(student->udid, student);
        }
        // The teacher's dialog does not wait for the write.
        if (FHooks.RefreshStatistics) FHooks.RefreshStatistics();
        PostToMainWindow(WM_STUDENTS_CHANGED);
        PushGroupOrMark(student, true);
    }
    auto message = std::make_unique<omx3::PushApplyResult>();
    message->set_applyresult(accepted ? 1 : 0);
    // The dialog does not wait for the device.
    EmitAsync(student, omx3::PUSH_APPLY_RESULT, std::move(message));
}
