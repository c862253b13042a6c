// What every lesson dialog of the registry shares until its own dialog lands: a dialog of the
// dialog base that fills its registry slot while it exists; when it goes, the slot is empty
// and the main window is told (WM_FORM_CLOSED), so the next dialog comes forward.
#pragma once

#include "TBaseForm.h"

class TRegistryForm : public TBaseForm {
    Q_OBJECT
public:
    // slot is one of FormRegistry.h's; it points here until the dialog is destroyed.
    TRegistryForm(QPointer<QWidget>& slot, const QString& name, QObject* owner = nullptr,
                  const QString& caption = {});
    // The same with the dialog's own design (name, caption, client size, border icons).
    TRegistryForm(QPointer<QWidget>& slot, const TBaseDesign& design, QObject* owner = nullptr);

Q_SIGNALS:
    // What the dialog just did for the main window ("RefreshList", "Refresh"...), in order.
    void Acted(const QString& what);
};
