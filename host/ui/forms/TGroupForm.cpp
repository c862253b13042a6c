/*
 * Fills the GroupForm slot and turns a tile refresh into an Acted signal.
 */
#include "TGroupForm.h"

#include "FormRegistry.h"

TGroupForm::TGroupForm(QObject* owner) : TRegistryForm(GroupForm, QStringLiteral("GroupForm"), owner) {}

void TGroupForm::RefreshTiles() {
    Q_EMIT Acted(QStringLiteral("RefreshTiles"));
}
