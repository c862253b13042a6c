#include "Utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUuid>

QString GetAppDir() {
    QString dir = QCoreApplication::applicationDirPath();
    if (dir.isEmpty()) dir = QDir::currentPath();
    dir = QDir::cleanPath(dir);
    if (!dir.endsWith(u'/')) dir += u'/';
    return dir;
}

QString NewGuidString() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

qint64 FileSizeOf(const QString& path) {
    QFileInfo info(path);
    if (!info.exists() || !info.isFile() || !info.isReadable()) return -1;
    return info.size();
}
