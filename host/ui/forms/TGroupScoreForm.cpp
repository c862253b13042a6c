/*
 * Builds a dialog whose design sets only the name, and stores it in its own global pointer, set
 * before WinStatEnter is called.
 */
#include "TGroupScoreForm.h"

#include "remote/TWinEntry.h"

namespace {

TBaseDesign Design() {
    TBaseDesign design;
    design.Name = QStringLiteral("GroupScoreForm");
    return design;
}

} // namespace

TGroupScoreForm::TGroupScoreForm(QObject* owner) : TBaseForm(Design(), owner) {
    GroupScoreForm = this;
    WinStatEnter(this);
}
