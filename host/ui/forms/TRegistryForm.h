// What every lesson dialog of the registry shares until the dialog base takes over: a
// top-level window that fills its registry slot while it exists, clears the slot itself as
// it goes and then tells the main window (WM_FORM_CLOSED), so the next dialog comes forward.
#pragma once

#include <QPointer>
#include <QWidget>

class TRegistryForm : public QWidget {
    Q_OBJECT
public:
    // slot is one of FormRegistry.h's; it points here until the dialog is destroyed.
    TRegistryForm(QPointer<QWidget>& slot, const QString& name, QWidget* owner = nullptr);
    ~TRegistryForm() override;

Q_SIGNALS:
    // What the dialog just did for the main window ("RefreshList", "Refresh"...), in order.
    void Acted(const QString& what);

private:
    QPointer<QWidget>& FSlot;
};
