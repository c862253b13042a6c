// The pending join applications. Until the classroom tools fill it in, the least the main
// window needs: the list of applicants, refilled on request.
#pragma once

#include "TRegistryForm.h"

class QListWidget;

class TApplyForm : public TRegistryForm {
    Q_OBJECT
public:
    explicit TApplyForm(QObject* owner = nullptr);

    // Refills the list from the applications map ("number name"). UI thread.
    void RefreshList();

    QListWidget* ApplyList;
};
