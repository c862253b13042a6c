#include "TGroupScoreForm.h"

namespace {

TBaseDesign Design() {
    TBaseDesign design;
    design.Name = QStringLiteral("GroupScoreForm");
    return design;
}

} // namespace

TGroupScoreForm::TGroupScoreForm(QObject* owner) : TBaseForm(Design(), owner) {
    GroupScoreForm = this;
}
