// The option statistics chart of the current choice question. Until its own dialog lands, the least the main
// window needs of it.
#pragma once

#include "TRegistryForm.h"

class TOptionChartForm : public TRegistryForm {
    Q_OBJECT
public:
    explicit TOptionChartForm(QObject* owner = nullptr);

    // Rebuilds the chart. UI thread.
    void Refresh();
};
