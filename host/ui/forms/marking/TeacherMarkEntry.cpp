// Window 9: teacher scoring. The handheld sends the scores of all students at once (a deferred
// action with its own copy of the request), and reads the students and the highest score.
#include "TWinEntry.h"

#include "FormRegistry.h"
#include "TTeacherMarkForm.h"

TWinEntry TeacherMarkWinEntry() {
    TWinEntry entry;
    entry.name = QStringLiteral("TTeacherMarkForm");
    entry.reference = ReferenceOf(TeacherMarkForm);
    entry.operateLater = [](QWidget& form, const TWinOptData& data) {
        // The deferred copy is a generic protobuf message: the request that posted it may carry none.
        if (const auto* request = dynamic_cast<const omx3::StartOptReq*>(data.copy.get()))
            static_cast<TTeacherMarkForm&>(form).DoWinOpt(*request);
    };
    entry.fill = [](QWidget& form, omx3::TWinStat& stat) {
        static_cast<const TTeacherMarkForm&>(form).FillWinStat(*stat.mutable_teachermarkwin());
    };
    return entry;
}
