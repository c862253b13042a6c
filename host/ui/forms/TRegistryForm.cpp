#include "TRegistryForm.h"

#include "HostMessages.h"
#include "TRoomMainForm.h"
#include "TStyleBook.h"

TRegistryForm::TRegistryForm(QPointer<QWidget>& slot, const QString& name, QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::WindowStaysOnTopHint), FSlot(slot) {
    setObjectName(name);
    setAttribute(Qt::WA_DeleteOnClose);
    // The main window's style book is every lesson dialog's: "Style.style" restyles them all.
    if (RoomMainForm) setStyleSheet(RoomMainForm->MainStyle->StyleSheet());
    FSlot = this;
}

TRegistryForm::~TRegistryForm() {
    // A QPointer clears only in ~QObject, after this body: the main window's handler of the
    // post must already find the slot empty.
    if (FSlot.data() == this) FSlot = nullptr;
    PostToMainWindow(WM_FORM_CLOSED);
}
