/*
 * Reads a whole file into memory, checking it twice: by name before the open, then through the
 * open descriptor. Size is tested before reading and again on the bytes that arrived. A failure
 * sets *why and leaves *data untouched.
 */
#include "SmallFile.h"

#include "posix/Fd.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using omx::platform::ErrnoText;
using omx::platform::Fd;

namespace {

// Called once S_ISREG has failed; a socket, for example, gets the last, general text.
QString notRegular(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return QStringLiteral("a folder, not a file");
    if (S_ISFIFO(st.st_mode)) return QStringLiteral("a pipe, not a file");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return QStringLiteral("a device, not a file");
    return QStringLiteral("not a regular file");
}

} // namespace

bool ReadSmallFile(const QString& path, qint64 maxBytes, QByteArray* data, QString* why) {
    const QByteArray name = QFile::encodeName(path);
    // Looked at before it is opened: opening some devices already does something.
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) {
        *why = ErrnoText(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *why = notRegular(st);
        return false;
    }
    // Without blocking: what is opened may have been swapped for a FIFO meanwhile.
    const Fd fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.Valid()) {
        *why = ErrnoText(errno);
        return false;
    }
    // Refills st, so the type and size tested below belong to the opened file, whatever the name
    // led to before.
    if (::fstat(fd.Get(), &st) != 0) {
        *why = ErrnoText(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *why = notRegular(st);
        return false;
    }
    const QString tooLarge = QStringLiteral("larger than %1 bytes").arg(maxBytes);
    if (st.st_size > maxBytes) {
        *why = tooLarge;
        return false;
    }
    // One byte more than allowed tells a file that grew since fstat.
    QByteArray bytes(qsizetype(maxBytes + 1), Qt::Uninitialized);
    qsizetype total = 0;
    // With maxBytes 10 the buffer holds 11: a 10-byte file ends at a read of 0, a longer one fills
    // it and is refused below.
    while (total < bytes.size()) {
        const ssize_t n = ::read(fd.Get(), bytes.data() + total, size_t(bytes.size() - total));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *why = ErrnoText(errno);
            return false;
        }
        // Only 0 means the end; a short read just goes round again.
        if (n == 0) break;
        total += n;
    }
    if (total > maxBytes) {
        *why = tooLarge;
        return false;
    }
    // Drops the unfilled tail, which was never initialized.
    bytes.truncate(total);
    *data = std::move(bytes);
    return true;
}
