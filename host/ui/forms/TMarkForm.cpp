#include "TMarkForm.h"

#include "FormRegistry.h"

TMarkForm::TMarkForm(QWidget* owner) : TRegistryForm(MarkForm, QStringLiteral("MarkForm"), owner) {}

void TMarkForm::Refresh() {
    Q_EMIT Acted(QStringLiteral("Refresh"));
}
