#include "WinStatReport.h"

#include "ModelLock.h"
#include "TDmServer.h"
#include "TLessonBiz.pb.h"
#include "TTeacher.h"

void PushTState() {
    if (!DmServer) return;
    auto report = std::make_unique<omx3::TWinStat>();
    TDmServer::FillWinStat(*report);
    TModelLock lock;
    if (CurrentTeacher && CurrentTeacher->connection)
        DmServer->EmitAsync(CurrentTeacher, omx3::PUSH_WIN_STAT, std::move(report));
}
