/*
 * Chooses the folder for the session's shared files and makes sure it is private to the current
 * user. The path comes from the environment or a per-user default, is normalised, and is then
 * created or checked on every call. Failure yields an empty path and, if the caller asked for it,
 * an error text.
 */
#include "RuntimeDir.h"

#include "posix/Fd.h"

#include <QDir>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace omx::platform {

namespace {

void SetError(QString* error, const QString& text) {
    if (error) *error = text;
}

} // namespace

bool EnsurePrivateDir(const QString& path, QString* error) {
    const QByteArray native = QFile::encodeName(path);
    // An existing entry is accepted here because the checks below judge whatever stands at the
    // path, whether just created or old.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        SetError(error, QStringLiteral("cannot create %1: %2").arg(path, ErrnoText(errno)));
        return false;
    }
    struct stat st {};
    // lstat: a link planted in place of the folder must not redirect us elsewhere.
    if (::lstat(native.constData(), &st) != 0) {
        SetError(error, QStringLiteral("cannot read %1: %2").arg(path, ErrnoText(errno)));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        SetError(error, QStringLiteral("%1 is not a folder").arg(path));
        return false;
    }
    if (st.st_uid != ::getuid()) {
        SetError(error, QStringLiteral("%1 belongs to another user").arg(path));
        return false;
    }
    // Any group or other permission bit refuses the folder: 0700 & 077 is 0 and passes, 0750 & 077
    // is 050 and fails. The mode is not repaired.
    if ((st.st_mode & 077) != 0) {
        SetError(error, QStringLiteral("%1 is open to other users").arg(path));
        return false;
    }
    return true;
}

QString RuntimeDir(QString* error) {
    QString dir = qEnvironmentVariable("OMX_RUNTIME_DIR");
    if (dir.isEmpty()) {
        const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
        // A relative XDG_RUNTIME_DIR is ignored in favour of the /tmp default, whereas a relative
        // OMX_RUNTIME_DIR is reported as an error below.
        if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
            dir = xdg + QStringLiteral("/omx");
        else
            dir = QStringLiteral("/tmp/omx-%1").arg(::getuid());
    }
    // This also strips a trailing slash, which would make lstat follow a link instead of reporting
    // the link itself.
    dir = QDir::cleanPath(dir);
    if (!QDir::isAbsolutePath(dir)) {
        SetError(error, QStringLiteral("runtime folder %1 is not absolute").arg(dir));
        return {};
    }
    // Only the last path component is created, so a missing parent folder ends in an error.
    if (!EnsurePrivateDir(dir, error)) return {};
    return dir;
}

} // namespace omx::platform
