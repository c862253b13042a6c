// The grouping dialog. Until its own dialog lands, the least the main window needs of it.
#pragma once

#include "TRegistryForm.h"

class TGroupForm : public TRegistryForm {
    Q_OBJECT
public:
    explicit TGroupForm(QObject* owner = nullptr);

    // Refreshes every student tile. UI thread.
    void RefreshTiles();
};
