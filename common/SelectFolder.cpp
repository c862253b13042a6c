#include "SelectFolder.h"

#include <QDir>
#include <QFileDialog>

bool SelectFolder(QWidget* owner, const QString& title, QString& path) {
    // It opens in the teacher's home folder, not wherever the program was started from. The
    // path comes back as the file system has it, every character intact.
    const QString chosen =
        QFileDialog::getExistingDirectory(owner, title, QDir::homePath(), QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty()) return false;
    path = chosen;
    return true;
}
