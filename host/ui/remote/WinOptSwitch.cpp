// The operation switch of the handheld's START_OPT: which window, which function, and whether
// it is done at once (the dialog's own operation) or started as a deferred action. The rules
// per window are here; how to reach each dialog is its entry's.
#include "WinOpt.h"

#include "FormRegistry.h"
#include "ModelLock.h"
#include "TDmMain.h"
#include "TGroupMode.h"
#include "TOmxException.h"
#include "TStudent.h"
#include "TSysConfig.h"
#include "TTeacher.h"
#include "WinStatReport.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcWinTable)

namespace {

// A copy of a sub-message the deferred action owns: the request's, or its type's default.
template <class T> std::unique_ptr<google::protobuf::Message> Copy(const T& part) {
    return std::make_unique<T>(part);
}

class TSwitch {
public:
    TSwitch(const omx3::StartOptReq& request, omx3::StartOptRes& answer)
        : FRequest(request), FAnswer(answer), FWin(request.win()), FFun(request.fun()), FOpt(request.opt()) {}

    qint32 Run();

private:
    // Open (function 0, opt not 0): refused while a dialog of the registry is open, which is
    // brought to the front instead.
    qint32 Open() {
        if (BringOpenFormToFront()) return -1;
        StartDeferred(FWin, TDeferredKind::Open);
        return 0;
    }
    // Close (function 0, opt 0) of an open dialog.
    qint32 Close() {
        if (!FForm) return -1;
        StartDeferred(FWin, TDeferredKind::Close);
        return 0;
    }
    qint32 OpenOrClose() { return FOpt ? Open() : Close(); }
    // Function 0 of a window the handheld only closes: opt 0 closes, any other does nothing.
    qint32 CloseOnly() { return FOpt ? 0 : Close(); }
    qint32 Later(TDeferredKind kind, const char* control = nullptr, TWinOptData data = {}) {
        StartDeferred(FWin, kind, control, std::move(data));
        return 0;
    }
    qint32 LaterClickIfEnabled(const char* control) {
        if (!FEntry->enabled(*FForm, control)) return -1;
        return Later(TDeferredKind::Click, control);
    }
    TWinOptData Data(std::unique_ptr<google::protobuf::Message> copy = nullptr) const {
        return TWinOptData{FFun, FOpt, std::move(copy)};
    }
    qint32 Operate() { return FEntry->operate(*FForm, FRequest); }
    // A -6 of windows 11 and 12 carries the question's facts when there is one.
    void ChoiceFacts() {
        if (const std::optional<TChoiceFacts> facts = FEntry->choice(*FForm)) {
            FAnswer.set_ismult(facts->isMult);
            FAnswer.set_optioncnt(facts->optionCnt);
        }
    }
    static bool IsOpen(qint32 win) { return WinEntryOf(win)->reference() != nullptr; }

    qint32 MoreTools();
    qint32 Grouping();
    qint32 Content(); // windows 11 and 12

    const omx3::StartOptReq& FRequest;
    omx3::StartOptRes& FAnswer;
    const qint32 FWin;
    const qint32 FFun;
    const qint32 FOpt;
    const TWinEntry* FEntry = nullptr;
    QWidget* FForm = nullptr;
};

qint32 TSwitch::Run() {
    FEntry = WinEntryOf(FWin);
    if (!FEntry) return 0;
    FForm = FEntry->reference();
    switch (FWin) {
    case 0:
        if (FForm) Operate();
        return 0;
    case 1:
        return MoreTools();
    case 2:
        if (FFun == 0) return CloseOnly();
        if (!FForm) return -1;
        if (FFun == 4 && !FEntry->enabled(*FForm, "ApplyCbox")) return -1;
        Operate();
        return 0;
    case 3:
        if (FFun == 0) return CloseOnly();
        if (!FForm) return -1;
        return Grouping();
    case 4:
        return FFun == 0 ? CloseOnly() : 0;
    case 5:
        if (FFun == 0) return CloseOnly();
        if (!FForm) return -1;
        if (FFun == 1) return Operate();
        if (FFun == 2) return Later(TDeferredKind::Click, "RefuseBtn");
        return 0;
    case 6:
        if (FFun == 0) return OpenOrClose();
        if (!FForm) return -1;
        if (FFun >= 1 && FFun <= 3) Operate();
        if (FFun == 4) return Later(TDeferredKind::Operate, nullptr, Data(Copy(FRequest.screenopt())));
        return 0;
    case 7:
        if (FFun == 0) return OpenOrClose();
        if (!FForm) return -1;
        Operate();
        return 0;
    case 8:
        if (FFun == 0) return OpenOrClose();
        if (!FForm) return -1;
        if (FFun <= 3) return Operate();
        if (FFun == 6) return LaterClickIfEnabled("TeacherMarkBtn");
        if (FFun == 7) return LaterClickIfEnabled("StudentMarkBtn");
        return 0;
    case 9:
        if (!FForm) return -1;
        if (FFun == 0) return CloseOnly();
        return Later(TDeferredKind::Operate, nullptr, Data(Copy(FRequest)));
    case 10:
        if (!FForm) {
            // The close is started all the same; it finds nothing to close.
            if (FFun == 0 && FOpt == 0) StartDeferred(FWin, TDeferredKind::Close);
            return -1;
        }
        if (FFun == 0) return CloseOnly();
        Operate();
        return 0;
    case 11:
        if (FFun == 0) return OpenOrClose();
        if (!FForm) return -1;
        return Content();
    case 12:
        if (!FForm) return -1;
        if (FFun == 0) return CloseOnly();
        return Content();
    case 13: {
        // Each action is started also without a chart; it then finds none.
        if (FFun == 1)
            StartDeferred(FWin, TDeferredKind::Click, FOpt ? "CorrectBtn" : "CntBtn");
        else if (FFun == 0 && FOpt == 0)
            StartDeferred(FWin, TDeferredKind::Close);
        return FForm ? 0 : -1;
    }
    case 14:
    case 15:
    case 16:
        if (FFun == 0 && FOpt == 0) StartDeferred(FWin, TDeferredKind::Close);
        return FForm ? 0 : -1;
    default:
        return 0;
    }
}

qint32 TSwitch::MoreTools() {
    if (FFun == 0) return OpenOrClose();
    if (!FForm) return -1;
    switch (FFun) {
    case 1:
        return LaterClickIfEnabled("SecondImg");
    case 2:
        return Later(TDeferredKind::EndLesson);
    case 3:
        if (IsOpen(2)) return -1;
        return Later(TDeferredKind::Click, "SigninImg");
    case 4:
        if (IsOpen(3)) return -1;
        return Later(TDeferredKind::Click, "GroupImg");
    default:
        return 0;
    }
}

qint32 TSwitch::Grouping() {
    const omx3::GroupOptPb& group = FRequest.groupopt();
    const TGroupMode mode = GroupModeOf(group.groupmode());
    if (FFun == 2 && mode == TGroupMode::Preset && !group.has_groupidx()) return -3;
    if (FFun == 1) {
        const bool autoJoin = SysConfig && SysConfig->allowApply.load();
        if (autoJoin && FixedByRoster(mode)) return -4;
        if (group.groupnum() >= 10) {
            // Old clients show at most nine groups.
            TModelLock lock;
            if (HasSignedInStudentBelowVersion(1)) return -5;
        }
    }
    return Later(TDeferredKind::Operate, nullptr, Data(Copy(group)));
}

qint32 TSwitch::Content() {
    const qint32 result = Operate();
    if (result == 0)
        Later(TDeferredKind::Operate, nullptr, Data(FWin == 11 ? Copy(FRequest.actopt()) : nullptr));
    else if (result == -6)
        ChoiceFacts();
    return result;
}

} // namespace

void RunWinOpt(const TUserBase* user, const omx3::StartOptReq& request, omx3::StartOptRes& answer,
               std::vector<TPushTaskPtr>& reports) {
    // Tested again here: the lesson may have ended while the request waited for this thread.
    bool teacher = false;
    {
        TModelLock lock;
        teacher = user && CurrentTeacher && static_cast<const TUserBase*>(CurrentTeacher) == user;
    }
    if (!teacher || !DmMain || DmMain->IsBusy() || !DmMain->IsLessonOpen())
        throw TOmxException(omx3::NEED_LOGIN, QStringLiteral("未上课或需要登录"));
    const TWinStatCollector collect(reports);
    answer.Clear();
    answer.set_code(TSwitch(request, answer).Run());
}
