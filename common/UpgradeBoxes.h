// The update offer's two boxes, the same in both programs: the question, Yes by default,
// and what stopped an update.
#pragma once

#include <QString>

// True when the teacher answered Yes.
bool AskUpgradeQuestion(const QString& question);
void ShowUpgradeMessage(const QString& text);
