/*
 * Keeps an open flag and sub-message per window, plus the slide-show flag, behind one mutex. Set
 * and SetPpt store what the windows tell; Fill searches the records anew for each report. When the
 * front window closes, the next open one in TestOrder is therefore reported without being set
 * again.
 */
#include "TWinStatState.h"

TWinStatState WinStatState;

int TWinStatState::SubField(qint32 win) {
    for (const TKind& kind : TestOrder)
        if (kind.win == win) return kind.field;
    return 0;
}

void TWinStatState::SetPpt(bool slideShow) {
    std::lock_guard lock(FLock);
    FPpt = slideShow ? 1 : 0;
}

void TWinStatState::Set(qint32 win, bool open, const omx3::TWinStat& sub) {
    if (win < 0 || win >= WindowCount) return;
    std::lock_guard lock(FLock);
    TRecord& record = FRecords[std::size_t(win)];
    record.open = open;
    // CopyFrom replaces the whole former sub-message, so no field of an earlier call lingers.
    if (open)
        record.sub.CopyFrom(sub);
    else
        record.sub.Clear();
}

bool TWinStatState::IsOpen(qint32 win) const {
    if (win < 0 || win >= WindowCount) return false;
    std::lock_guard lock(FLock);
    return FRecords[std::size_t(win)].open;
}

void TWinStatState::Fill(omx3::TWinStat& report) const {
    std::lock_guard lock(FLock);
    report.set_ppt(FPpt);
    for (const TKind& kind : TestOrder) {
        const TRecord& record = FRecords[std::size_t(kind.win)];
        if (!record.open) continue;
        if (kind.field) {
            // Only the window's own sub-message: a record never carries another's.
            const auto* field = omx3::TWinStat::descriptor()->FindFieldByNumber(kind.field);
            const auto* reflection = report.GetReflection();
            // MutableMessage makes the sub-message present in the report even when the record
            // holds none.
            google::protobuf::Message* target = reflection->MutableMessage(&report, field);
            if (record.sub.GetReflection()->HasField(record.sub, field))
                target->CopyFrom(record.sub.GetReflection()->GetMessage(record.sub, field));
        }
        // With windows 10 and 12 open the report says 10, because TestOrder lists it first; the
        // larger number does not decide.
        report.set_wintype(kind.win);
        return;
    }
    report.set_wintype(0);
}

void TWinStatState::Reset() {
    std::lock_guard lock(FLock);
    FPpt = 0;
    for (TRecord& record : FRecords) {
        record.open = false;
        record.sub.Clear();
    }
}
