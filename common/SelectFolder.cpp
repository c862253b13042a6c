#include "SelectFolder.h"

#include <QFileDialog>

bool SelectFolder(QWidget* owner, const QString& title, QString& path) {
    // The path comes back as the file system has it, every character intact.
    const QString chosen =
        QFileDialog::getExistingDirectory(owner, title, QString(), QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty()) return false;
    path = chosen;
    return true;
}
