// The marking dialog ("打分"). Until its own dialog lands, the least the main window needs of it.
#pragma once

#include "TRegistryForm.h"

class TMarkForm : public TRegistryForm {
    Q_OBJECT
public:
    explicit TMarkForm(QObject* owner = nullptr);

    // Rebuilds its results. UI thread.
    void Refresh();
};
