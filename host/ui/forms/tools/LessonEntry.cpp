// Window 1: the more-tools dialog. The handheld opens and closes it, starts the second
// sign-in, opens the sign-in board and grouping (or the group scores) from it.
#include "TWinEntry.h"

#include "FormRegistry.h"
#include "TLessonForm.h"

#include <cstring>

TWinEntry LessonWinEntry() {
    TWinEntry entry;
    entry.name = QStringLiteral("TLessonForm");
    entry.reference = ReferenceOf(LessonForm);
    entry.open = [] { (new TLessonForm())->show(); };
    entry.click = [](QWidget& form, const char* control) {
        auto& dialog = static_cast<TLessonForm&>(form);
        if (!std::strcmp(control, "SecondImg"))
            dialog.SecondImgClick();
        else if (!std::strcmp(control, "SigninImg"))
            dialog.SigninImgClick();
        else if (!std::strcmp(control, "GroupImg"))
            dialog.GroupImgClick();
    };
    entry.fill = [](QWidget&, omx3::TWinStat& stat) {
        TLessonForm::FillWinStat(*stat.mutable_classoverwin());
    };
    return entry;
}
