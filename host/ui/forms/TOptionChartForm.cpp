/*
 * Fills the OptionChartForm slot and answers a refresh request with an Acted signal.
 */
#include "TOptionChartForm.h"

#include "FormRegistry.h"

TOptionChartForm::TOptionChartForm(QObject* owner)
    : TRegistryForm(OptionChartForm, QStringLiteral("OptionChartForm"), owner) {}

void TOptionChartForm::Refresh() {
    Q_EMIT Acted(QStringLiteral("Refresh"));
}
