// The whiteboard's file helpers of Utils: its temporary folder and how it is emptied.
#include "Utils.h"

#include "ipc/RuntimeDir.h"

#include <QDir>
#include <QFile>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

bool IsEmptyOrZero(const QString& text) {
    if (text == u"0") return true;
    for (const QChar c : text)
        if (c.unicode() > 32) return false;
    return true;
}

QString CreateTempDir(const QString& name, QString& path) {
    // A predictable name in a shared /tmp is safe only as a folder of ours that nobody else
    // can enter: one that another user made first is refused, never used.
    const QString base = QDir::tempPath() + QStringLiteral("/omx-temp-") + QString::number(::getuid());
    QString error;
    if (QDir::tempPath().isEmpty() || !omx::platform::EnsurePrivateDir(base, &error))
        throw std::runtime_error("构建临时文件目录失败");
    path = base + u'/' + name;
    QDir().mkpath(path);
    return path;
}

namespace {

// Empties the open folder `dirFd` (which it closes). Every entry is looked at without
// following links: a link is unlinked, so its target survives wherever it points.
void EmptyFolder(int dirFd) {
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    while (dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        struct stat st;
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // A read-only sub-folder would keep its entries: open it up first.
            ::fchmodat(dirFd, name, 0700, AT_SYMLINK_NOFOLLOW);
            const int sub = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) EmptyFolder(sub);
            ::unlinkat(dirFd, name, AT_REMOVEDIR);
        } else {
            ::unlinkat(dirFd, name, 0);
        }
    }
    ::closedir(dir);
}

} // namespace

void DeleteDirectory(const QString& path) {
    // A trailing separator would make the system follow a link in the last place.
    QString folder = path;
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    if (folder.isEmpty()) return;
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    EmptyFolder(fd);
}
