/*
 * Runs a message box held on the stack; exec blocks in its own event loop until it closes.
 */
#include "Prompt.h"

#include "Named.h"

#include <QMessageBox>

void ShowErrorBox(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("错误"), text, QMessageBox::Ok, parent);
    Named(&box, "ErrorBox");
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}
