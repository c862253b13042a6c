// General helpers shared by the shell and the host.
#pragma once

#include <QString>
#include <QtGlobal>

// The folder of the running executable, ending with a separator.
QString GetAppDir();

// A new random GUID as 36 upper-case hex characters in 8-4-4-4-12 groups, no braces.
QString NewGuidString();

// Size of a file in bytes, or -1 when it cannot be read.
qint64 FileSizeOf(const QString& path);
