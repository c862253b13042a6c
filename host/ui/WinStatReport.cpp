#include "WinStatReport.h"

#include "Communal.pb.h"
#include "ModelLock.h"
#include "TDmServer.h"
#include "TLessonBiz.pb.h"
#include "TRoomMainForm.h"
#include "TSysConfig.h"
#include "TTeacher.h"

void PushTState() {
    if (!DmServer) return;
    auto report = std::make_unique<omx3::TWinStat>();
    report->set_ppt(RoomMainForm && RoomMainForm->SlideShowFlag() ? 1 : 0);
    report->set_airplay(SysConfig && SysConfig->airplay ? 1 : 0);
    report->set_wintype(0);
    TModelLock lock;
    if (CurrentTeacher && CurrentTeacher->connection)
        DmServer->EmitAsync(CurrentTeacher, omx3::PUSH_WIN_STAT, std::move(report));
}
