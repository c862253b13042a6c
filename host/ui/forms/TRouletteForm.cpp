/*
 * Fills the RouletteForm slot and answers a refresh request with an Acted signal.
 */
#include "TRouletteForm.h"

#include "FormRegistry.h"

TRouletteForm::TRouletteForm(QObject* owner)
    : TRegistryForm(RouletteForm, QStringLiteral("RouletteForm"), owner) {}

void TRouletteForm::Refresh() {
    Q_EMIT Acted(QStringLiteral("Refresh"));
}
