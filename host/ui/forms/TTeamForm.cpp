/*
 * Fills the TeamForm slot for as long as it exists.
 */
#include "TTeamForm.h"

#include "FormRegistry.h"

TTeamForm::TTeamForm(QObject* owner) : TRegistryForm(TeamForm, QStringLiteral("TeamForm"), owner) {}
