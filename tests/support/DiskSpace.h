// The free space of a disk as the tests that fill one see it.
#pragma once

#include <QFile>
#include <QString>

#include <sys/statvfs.h>

// What an unprivileged writer may still take of the disk folder lies on; -1 when it cannot be asked.
inline qint64 FreeBytes(const QString& folder) {
    struct statvfs vfs {};
    return ::statvfs(QFile::encodeName(folder).constData(), &vfs) == 0
               ? qint64(vfs.f_bavail) * qint64(vfs.f_frsize)
               : -1;
}
