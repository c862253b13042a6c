// The pick dialog ("挑人/抢答"). Until its own dialog lands, the least the main window needs of it.
#pragma once

#include "TRegistryForm.h"

class TRouletteForm : public TRegistryForm {
    Q_OBJECT
public:
    explicit TRouletteForm(QObject* owner = nullptr);

    // Refreshes its tiles and counters. UI thread.
    void Refresh();
};
