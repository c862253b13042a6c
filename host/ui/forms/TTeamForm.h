// The group-screen dialog. Until its own dialog lands, the least the main window needs of it.
#pragma once

#include "TRegistryForm.h"

class TTeamForm : public TRegistryForm {
    Q_OBJECT
public:
    explicit TTeamForm(QObject* owner = nullptr);
};
