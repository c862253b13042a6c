/*
 * Builds the base dialog from a full design or just a name and caption, then registers it in its
 * slot once the base is constructed.
 */
#include "TRegistryForm.h"

namespace {

// Size, border icons and resizing keep the TBaseDesign defaults.
TBaseDesign DesignOf(const QString& name, const QString& caption) {
    TBaseDesign design;
    design.Name = name;
    design.Caption = caption;
    return design;
}

} // namespace

TRegistryForm::TRegistryForm(QPointer<QWidget>& slot, const QString& name, QObject* owner,
                             const QString& caption)
    : TBaseForm(DesignOf(name, caption), owner) {
    KeepInSlot(this, slot);
}

TRegistryForm::TRegistryForm(QPointer<QWidget>& slot, const TBaseDesign& design, QObject* owner)
    : TBaseForm(design, owner) {
    KeepInSlot(this, slot);
}
