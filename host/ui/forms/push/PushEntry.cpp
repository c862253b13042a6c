// Window 11: the push dialog. The handheld opens and closes it, checks a content operation at
// once and has it carried out later, learns the choice question behind a -6 and reads the
// lesson's activities with the one shown.
#include "TWinEntry.h"

#include "FormRegistry.h"
#include "TPushForm.h"

TWinEntry PushWinEntry() {
    TWinEntry entry;
    entry.name = QStringLiteral("TPushForm");
    entry.reference = ReferenceOf(PushForm);
    entry.open = [] { (new TPushForm())->show(); };
    entry.operate = [](QWidget& form, const omx3::StartOptReq& request) {
        return static_cast<TPushForm&>(form).DoWinOpt(request.fun(), request.actopt());
    };
    entry.operateLater = [](QWidget& form, const TWinOptData& data) {
        // The deferred copy is a generic protobuf message: the request that posted it may carry none.
        const auto* opt = dynamic_cast<const omx3::ActOptPb*>(data.copy.get());
        static_cast<TPushForm&>(form).DoContentOpt(data.fun, opt ? *opt : omx3::ActOptPb::default_instance());
    };
    entry.choice = [](QWidget& form) { return static_cast<TPushForm&>(form).ShownChoice(); };
    entry.fill = [](QWidget& form, omx3::TWinStat& stat) {
        static_cast<const TPushForm&>(form).FillWinStat(*stat.mutable_pushwin());
    };
    return entry;
}
