#include "RegisteredMessage.h"

#include "IpcLog.h"
#include "IpcTypes.h"
#include "RuntimeDir.h"

#include "posix/Fd.h"

#include <QFile>
#include <QHash>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace omx::platform {

namespace {

// The session's table is one file of names, one a line; a name's number is 0xC000 plus its
// line index. Lines are only ever appended, under an open-file-description lock, so a
// number once given stays valid for the session.
constexpr unsigned TableSize = RegisteredMessageLast - RegisteredMessageFirst + 1;

QByteArray FoldAscii(QByteArray text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

std::mutex cacheMutex; // guards `cache`; held only around lookups and inserts
QHash<QByteArray, unsigned> cache;

bool ReadAll(int fd, QByteArray* out) {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out->append(buf, n);
    }
}

bool WriteAll(int fd, const QByteArray& data) {
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += n;
    }
    return true;
}

unsigned LookUpOrAppend(const QString& dir, const QByteArray& key) {
    const QByteArray path = QFile::encodeName(dir + QStringLiteral("/messages.tbl"));
    const Fd file(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_APPEND, 0600));
    const int fd = file.Get();
    if (fd < 0) {
        qCWarning(lcIpc) << "registered messages: cannot open" << path << ErrnoText(errno);
        return 0;
    }
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    while (::fcntl(fd, F_OFD_SETLKW, &fl) != 0) {
        if (errno != EINTR) {
            qCWarning(lcIpc) << "registered messages: cannot lock" << path << ErrnoText(errno);
            return 0;
        }
    }
    QByteArray content;
    if (!ReadAll(fd, &content)) {
        qCWarning(lcIpc) << "registered messages: cannot read" << path << ErrnoText(errno);
        return 0;
    }
    // A writer that died mid-line leaves a fragment without its line break: it counts as
    // a line of its own, and the next append starts on a fresh line.
    const bool torn = !content.isEmpty() && !content.endsWith('\n');
    QList<QByteArray> lines = content.split('\n');
    if (!torn && !lines.isEmpty()) lines.removeLast();
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (FoldAscii(lines[i]) == key)
            return i < qsizetype(TableSize) ? RegisteredMessageFirst + unsigned(i) : 0;
    if (lines.size() >= qsizetype(TableSize)) {
        qCWarning(lcIpc) << "registered messages: table full";
        return 0;
    }
    QByteArray line = torn ? QByteArray("\n") : QByteArray();
    line += key + '\n';
    if (!WriteAll(fd, line)) {
        qCWarning(lcIpc) << "registered messages: cannot write" << path << ErrnoText(errno);
        return 0;
    }
    return RegisteredMessageFirst + unsigned(lines.size());
}

} // namespace

unsigned RegisterWindowMessage(const QString& name) {
    const QByteArray utf8 = name.toUtf8();
    if (utf8.isEmpty() || utf8.size() > 255 || utf8.contains('\n') || utf8.contains('\0') ||
        utf8.contains('\r'))
        return 0;
    const QByteArray key = FoldAscii(utf8);
    QString error;
    const QString dir = RuntimeDir(&error);
    if (dir.isEmpty()) {
        qCWarning(lcIpc) << "registered messages:" << error;
        return 0;
    }
    // The folder is part of the cache key: a number is only valid within its session table.
    const QByteArray cacheKey = QFile::encodeName(dir) + '\0' + key;
    {
        std::lock_guard lock(cacheMutex);
        const auto it = cache.constFind(cacheKey);
        if (it != cache.constEnd()) return *it;
    }
    const unsigned id = LookUpOrAppend(dir, key);
    if (id != 0) {
        std::lock_guard lock(cacheMutex);
        cache.insert(cacheKey, id);
    }
    return id;
}

} // namespace omx::platform
