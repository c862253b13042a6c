// Files and folders a process works in beside other processes (spool files, temporary folders)
// are held by a lock from their creation until they go. The kernel lets go of it when the
// process dies, however it dies, so a sweep at start takes only what no live process holds:
// a second host running at the same time (a test beside another) keeps its own.
#pragma once

#include "Fd.h"

#include <QByteArray>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace omx::platform {

// Takes the lock of what was just made at fd. False when a sweep took it first and removed it:
// the caller makes another. A file system without such locks leaves it unheld.
inline bool HoldLeftover(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return false;
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_nlink > 0;
}

// What a sweep may remove at path: a regular file (or a folder) of this user, no link, that no
// live process holds. The descriptor returned holds its lock until the caller removed it; an
// invalid one leaves it alone.
inline Fd ClaimLeftover(const QByteArray& path, bool folder) {
    Fd fd(::open(path.constData(),
                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (folder ? O_DIRECTORY : 0)));
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || st.st_uid != ::geteuid() ||
        !(folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) || ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
        return Fd();
    return fd;
}

} // namespace omx::platform
