/*
 * Each box is built on the stack and run modally, so the call returns only after the teacher has
 * answered, and anything but Yes counts as a refusal.
 */
#include "UpgradeBoxes.h"

#include <QMessageBox>

bool AskUpgradeQuestion(const QString& question) {
    QMessageBox box(QMessageBox::Information, QString(), question, QMessageBox::Yes | QMessageBox::No);
    box.setObjectName(QStringLiteral("UpgradeQuestion"));
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

void ShowUpgradeMessage(const QString& text) {
    QMessageBox box(QMessageBox::Warning, QString(), text, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("UpgradeMessage"));
    box.exec();
}
