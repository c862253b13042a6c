/*
 * Fills the MarkForm slot and answers a refresh with Acted.
 */
#include "TMarkForm.h"

#include "FormRegistry.h"

TMarkForm::TMarkForm(QObject* owner) : TRegistryForm(MarkForm, QStringLiteral("MarkForm"), owner) {}

void TMarkForm::Refresh() {
    Q_EMIT Acted(QStringLiteral("Refresh"));
}
