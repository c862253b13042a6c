/*
 * Walks the dialog slots in priority order, either to bring one dialog up or to minimise the ones
 * that stay on top; a slot whose dialog has been destroyed reads as null and is skipped.
 */
#include "FormRegistry.h"

#include <QApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcFormRegistry, "omx.host.forms")

bool BringOpenFormToFront() {
    // The first dialog that comes up ends the walk. One that throws is dropped, and the next in
    // the list gets its turn.
    for (QPointer<QWidget>* slot : FormRegistry) {
        QWidget* form = slot->data();
        if (!form) continue;
        try {
            if (!form->isVisible())
                form->show();
            else if (form->windowState() & Qt::WindowMinimized)
                form->setWindowState(Qt::WindowNoState); // normal, also when it was maximised before
            form->raise();
            form->activateWindow();
            form->setFocus(Qt::ActiveWindowFocusReason);
            QApplication::alert(form);
            return true;
        } catch (const std::exception& e) {
            qCWarning(lcFormRegistry) << "dropping dialog" << form->objectName() << e.what();
        } catch (...) {
            qCWarning(lcFormRegistry) << "dropping dialog" << form->objectName();
        }
        *slot = nullptr;
    }
    return false;
}

void MinimizeOpenForms() {
    for (QPointer<QWidget>* slot : FormRegistry) {
        QWidget* form = slot->data();
        // The slot stays set, so BringOpenFormToFront can restore the dialog later.
        if (form && (form->windowFlags() & Qt::WindowStaysOnTopHint)) form->showMinimized();
    }
}
