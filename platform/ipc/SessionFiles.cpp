/*
 * Gives a process its own numbered files in the session folder and reads those of the others.
 * Folder has to succeed first, since every path is built from the FProcsDir it sets. ClaimEndpoint
 * then draws a serial from a locked counter file, locks that serial's lock file and opens its
 * listening socket, and WriteWindows publishes the window list under the same serial.
 * ReadOtherWindows probes the lock files to tell live processes from dead ones, collects the lists
 * of the live and deletes what the dead left.
 */
#include "SessionFiles.h"

#include "IpcFrame.h"
#include "IpcLog.h"
#include "RuntimeDir.h"
#include "SmallFile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace omx::platform::detail {

namespace {

// A window list is a few hundred bytes per window, and a process has a handful of windows.
constexpr qint64 MaxWindowsFileBytes = 256 * 1024;

// Held means a live owner. Free and Missing both let ReadOtherWindows delete the serial's files,
// while Error means the owner's state is unknown and the files stay.
enum class LockState { Free, Held, Missing, Error };

// Asks about the lock without taking it, so a probe never gets in the owner's way. A symbolic link
// at the path fails to open with ELOOP and so counts as Error, not Missing.
LockState ProbeLock(const QByteArray& path) {
    Fd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.Valid()) return errno == ENOENT ? LockState::Missing : LockState::Error;
    // The zeroed l_pid is required: the F_OFD commands fail with EINVAL otherwise. The zero
    // l_start and l_len cover the whole file.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (::fcntl(fd.Get(), F_OFD_GETLK, &fl) != 0) return LockState::Error;
    // The kernel sets l_type to F_UNLCK when the write lock could be placed, and otherwise
    // describes the lock in conflict.
    return fl.l_type == F_UNLCK ? LockState::Free : LockState::Held;
}

} // namespace

// The suffix brings its own dot and the serial is not padded: 7 with ".lock" gives 7.lock in the
// procs folder.
QString SessionFiles::ProcPath(quint32 serial, const char* suffix) const {
    return FProcsDir + u'/' + QString::number(serial) + QLatin1String(suffix);
}

QString SessionFiles::Folder(QString* error) {
    std::lock_guard lock(FFolderMutex);
    if (!FProcsDir.isEmpty()) return FProcsDir;
    const QString dir = RuntimeDir(error);
    if (dir.isEmpty()) return {};
    const QString procs = dir + QStringLiteral("/procs");
    if (!EnsurePrivateDir(procs, error)) return {};
    // Set only after both folders passed their checks, so a failed call leaves it empty and the
    // next call tries again.
    FProcsDir = procs;
    return FProcsDir;
}

// Returns the last serial plus one, or 0 on failure, so 0 is never a valid serial. The counter
// stays locked from before the read until fd closes on return, which keeps two processes from
// drawing the same number.
quint32 SessionFiles::NextSerial(QString* error) {
    const QByteArray path = QFile::encodeName(FProcsDir + QStringLiteral("/serial.ctr"));
    Fd fd(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.Valid()) {
        if (error)
            *error = QStringLiteral("cannot open %1: %2").arg(QFile::decodeName(path), ErrnoText(errno));
        return 0;
    }
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // Waits for as long as another process holds the counter; a signal only restarts the wait.
    while (::fcntl(fd.Get(), F_OFD_SETLKW, &fl) != 0) {
        if (errno != EINTR) {
            if (error)
                *error = QStringLiteral("cannot lock %1: %2").arg(QFile::decodeName(path), ErrnoText(errno));
            return 0;
        }
    }
    char buf[32] = {};
    const ssize_t n = ::pread(fd.Get(), buf, sizeof buf - 1, 0);
    bool parsed = false;
    // A newly created counter reads as zero bytes, which leaves last at 0 and makes the first
    // serial 1.
    qulonglong last = n > 0 ? QByteArray(buf, int(n)).trimmed().toULongLong(&parsed) : 0;
    if (n > 0 && !parsed) {
        // A damaged counter restarts above every serial still on disk.
        qCWarning(lcIpc) << "damaged serial counter" << path << "- restarting above the live serials";
        last = 0;
        const QStringList names = QDir(FProcsDir).entryList({QStringLiteral("*.lock")}, QDir::Files);
        // With 4.lock and 9.lock present, last becomes 9 and the next serial is 10.
        for (const QString& name : names)
            last = std::max(last, name.section(u'.', 0, 0).toULongLong());
    }
    // One more than 0xFFFFFFFF would wrap to 0 in the 32-bit serial, the value that means failure.
    if (last >= 0xFFFFFFFFull) {
        if (error) *error = QStringLiteral("window serials exhausted in %1").arg(FProcsDir);
        return 0;
    }
    const quint32 next = quint32(last + 1);
    // Ten digits hold the largest serial, 4294967295, so each write covers the whole previous text
    // and the file needs no truncating: 8 is written as 0000000008.
    const QByteArray text = QByteArray::number(next).rightJustified(10, '0') + '\n';
    if (::pwrite(fd.Get(), text.constData(), size_t(text.size()), 0) != text.size()) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(QFile::decodeName(path), ErrnoText(errno));
        return 0;
    }
    return next;
}

bool SessionFiles::ClaimEndpoint(Endpoint* out, QString* error) {
    const quint32 serial = NextSerial(error);
    if (serial == 0) return false;

    const QByteArray lockPath = QFile::encodeName(ProcPath(serial, ".lock"));
    Fd lockFd(::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (!lockFd.Valid() || ::fcntl(lockFd.Get(), F_OFD_SETLK, &fl) != 0) {
        if (error)
            *error = QStringLiteral("cannot hold %1: %2").arg(QFile::decodeName(lockPath), ErrnoText(errno));
        return false;
    }

    const QByteArray sockPath = QFile::encodeName(ProcPath(serial, ".sock"));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path must leave room for a terminating zero, which the zeroed addr supplies. On Linux
    // sun_path has 108 bytes, so 107 is the longest path that passes.
    if (size_t(sockPath.size()) >= sizeof addr.sun_path) {
        if (error) *error = QStringLiteral("socket path too long: %1").arg(QFile::decodeName(sockPath));
        return false;
    }
    std::memcpy(addr.sun_path, sockPath.constData(), size_t(sockPath.size()));
    Fd listenFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    ::unlink(sockPath.constData());
    // The longest backlog: while the process is out of descriptors, peers (a second start among
    // them) wait there instead of being refused.
    if (!listenFd.Valid() || ::bind(listenFd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd.Get(), SOMAXCONN) != 0) {
        if (error)
            *error =
                QStringLiteral("cannot listen on %1: %2").arg(QFile::decodeName(sockPath), ErrnoText(errno));
        return false;
    }

    // Leave no files behind on a normal exit; after a crash the next scan removes them.
    static QByteArray files[3];
    // Static because atexit takes a plain function pointer, so the handler cannot capture the
    // paths. The array is constructed before the handler is registered, so it is still alive when
    // the handler runs.
    files[0] = QFile::encodeName(ProcPath(serial, ".windows"));
    files[1] = sockPath;
    files[2] = lockPath;
    std::atexit([] {
        for (const QByteArray& f : files)
            ::unlink(f.constData());
    });

    out->serial = serial;
    // The lock lasts only while this descriptor is open: once the caller drops it, other processes
    // take this one for dead and remove its files.
    out->lock = std::move(lockFd);
    out->listener = std::move(listenFd);
    return true;
}

void SessionFiles::WriteWindows(quint32 serial, const std::function<std::vector<WindowRecord>()>& snapshot) {
    std::lock_guard lock(FWriteMutex);
    QJsonArray list;
    // Handles are written as decimal strings, which ReadOtherWindows parses back; a double, the
    // usual form of a JSON number, is exact only up to 2^53.
    for (const WindowRecord& w : snapshot())
        list.append(QJsonObject{{QStringLiteral("h"), QString::number(w.handle)},
                                {QStringLiteral("class"), w.cls},
                                {QStringLiteral("caption"), w.caption}});
    const QJsonObject root{{QStringLiteral("pid"), qint64(::getpid())}, {QStringLiteral("windows"), list}};
    const QString path = ProcPath(serial, ".windows");
    QFile tmp(path + QStringLiteral(".tmp"));
    // The flush brings out write errors before the rename, so a full disk leaves the previous list
    // in place.
    if (!tmp.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        tmp.write(QJsonDocument(root).toJson(QJsonDocument::Compact)) < 0 || !tmp.flush()) {
        qCWarning(lcIpc) << "cannot write" << tmp.fileName() << tmp.errorString();
        return;
    }
    tmp.close();
    // Both names are in one folder, so the rename is atomic and a reader finds either the old list
    // or the new one, never half of one.
    if (::rename(QFile::encodeName(tmp.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        qCWarning(lcIpc) << "cannot replace" << path << ErrnoText(errno);
}

std::vector<WindowRecord> SessionFiles::ReadOtherWindows(quint32 ownSerial, quint32 onlySerial) {
    std::vector<WindowRecord> result;
    QString error;
    if (Folder(&error).isEmpty()) {
        qCWarning(lcIpc) << error;
        return result;
    }
    std::vector<quint32> serials;
    if (onlySerial != 0) {
        serials.push_back(onlySerial);
    } else {
        const QStringList names = QDir(FProcsDir).entryList({QStringLiteral("*.windows")}, QDir::Files);
        for (const QString& name : names) {
            bool ok = false;
            // The text before the first dot is the serial, so 12.windows gives 12; names that are
            // not a number, or are 0, are skipped.
            const quint32 s = name.section(u'.', 0, 0).toUInt(&ok);
            if (ok && s != 0) serials.push_back(s);
        }
        // Serials grow with each claim, so numeric order is age order; sorted as text, 10 would
        // come before 9.
        std::sort(serials.begin(), serials.end());
    }
    for (quint32 s : serials) {
        if (s == ownSerial) continue;
        const LockState state = ProbeLock(QFile::encodeName(ProcPath(s, ".lock")));
        if (state == LockState::Free || state == LockState::Missing) {
            // A process that died without cleaning up: its serial is never handed out again.
            for (const char* suffix : {".windows", ".windows.tmp", ".sock", ".lock"})
                ::unlink(QFile::encodeName(ProcPath(s, suffix)).constData());
            continue;
        }
        if (state == LockState::Error) continue;
        // Bounded and without blocking: any process of the user can put anything in its place.
        QByteArray json;
        QString why;
        if (!ReadSmallFile(ProcPath(s, ".windows"), MaxWindowsFileBytes, &json, &why)) continue;
        // Malformed JSON or a missing key yields an empty array, so such a file adds no windows.
        const QJsonArray list = QJsonDocument::fromJson(json).object().value(u"windows").toArray();
        for (const QJsonValue& v : list) {
            const QJsonObject o = v.toObject();
            const WindowHandle h = o.value(u"h").toString().toULongLong();
            if (SerialOf(h) != s) continue; // a window file speaks only for its own process
            result.push_back({h, o.value(u"class").toString(), o.value(u"caption").toString()});
        }
    }
    return result;
}

} // namespace omx::platform::detail
