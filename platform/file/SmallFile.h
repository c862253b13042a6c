// Small files that anyone with the folder can replace (settings, window lists): read whole,
// without blocking and within a bound, so that a FIFO, a device or a huge file in their place
// is refused at once instead of hanging or filling the reading program.
#pragma once

#include <QByteArray>
#include <QString>

// The whole content of the regular file at path (symbolic links followed), at most maxBytes.
// False with the reason for anything else: missing, unreadable, not a regular file (a FIFO, a
// directory, a device), or larger than maxBytes.
bool ReadSmallFile(const QString& path, qint64 maxBytes, QByteArray* data, QString* why);
