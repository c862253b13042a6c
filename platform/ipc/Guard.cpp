/*
 * Tests and takes a named lock, kept as a write lock on a whole file in the runtime folder. Both
 * paths go through GuardPath, which checks the name before it becomes part of a path. ProbeGuard
 * only asks the kernel whether a lock would conflict, while Guard::Take creates the file if
 * needed, locks it and keeps the descriptor, because the lock lives with the open file
 * description.
 */
#include "Guard.h"

#include "RuntimeDir.h"

#include "posix/Fd.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace omx::platform {

namespace {

// The name must stay a single entry of the folder: "a/b" fails at the slash and ".." at its first
// character.
bool IsSafeName(const QString& name) {
    if (name.isEmpty() || name.size() > 100 || name.startsWith(u'.')) return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                        u == '_' || u == '-' || u == '.';
        if (!ok) return false;
    }
    return true;
}

struct flock WholeFile(short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    // A length of 0 reaches to the end of the file however it grows, so an empty file is covered
    // too.
    fl.l_len = 0;
    fl.l_pid = 0; // must be 0 for open-file-description locks
    return fl;
}

} // namespace

QString GuardPath(const QString& name, QString* error) {
    if (!IsSafeName(name)) {
        if (error) *error = QStringLiteral("unusable guard name \"%1\"").arg(name);
        return {};
    }
    const QString dir = RuntimeDir(error);
    if (dir.isEmpty()) return {};
    return dir + u'/' + name + QStringLiteral(".guard");
}

GuardProbe ProbeGuard(const QString& name, QString* error) {
    const QString path = GuardPath(name, error);
    if (path.isEmpty()) return GuardProbe::Error;
    const Fd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.Valid()) {
        // With no file there can be no holder, so this is an answer and not an error.
        if (errno == ENOENT) return GuardProbe::Absent;
        if (error) *error = QStringLiteral("cannot open %1: %2").arg(path, ErrnoText(errno));
        return GuardProbe::Error;
    }
    struct flock fl = WholeFile(F_WRLCK);
    if (::fcntl(fd.Get(), F_OFD_GETLK, &fl) != 0) {
        if (error) *error = QStringLiteral("cannot test the lock of %1: %2").arg(path, ErrnoText(errno));
        return GuardProbe::Error;
    }
    // The kernel overwrites fl: F_UNLCK means the lock could have been placed, otherwise fl
    // describes the conflicting one.
    return fl.l_type == F_UNLCK ? GuardProbe::Absent : GuardProbe::Held;
}

Guard::Result Guard::Take(const QString& name, QString* error) {
    if (FFd.Valid()) return Result::Taken;
    const QString path = GuardPath(name, error);
    if (path.isEmpty()) return Result::Error;
    Fd fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.Valid()) {
        if (error) *error = QStringLiteral("cannot open %1: %2").arg(path, ErrnoText(errno));
        return Result::Error;
    }
    struct flock fl = WholeFile(F_WRLCK);
    if (::fcntl(fd.Get(), F_OFD_SETLK, &fl) != 0) {
        if (errno == EAGAIN || errno == EACCES) return Result::Held;
        if (error) *error = QStringLiteral("cannot lock %1: %2").arg(path, ErrnoText(errno));
        return Result::Error;
    }
    // Stored only once the lock is held, so IsTaken stays false after every failing path.
    FFd = std::move(fd);
    return Result::Taken;
}

} // namespace omx::platform
