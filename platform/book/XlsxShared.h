// What the two writers of .xlsx files share: the private save folder beside the target,
// and how a cell's reference, text and link are written. Internal to platform/book.
#pragma once

#include "XlBook.h"
#include "posix/Fd.h"

#include <QByteArray>
#include <QString>

namespace xlsx_shared {

// Whether a name beside the target is one a save of it gives its private folder (or, in
// earlier versions, its temporary file): ".<file name>.<random>.tmp".
inline bool isSaveLeftover(const QString& entry, const QString& fileName) {
    static const QRegularExpression random(QStringLiteral("^[0-9a-z]{1,13}$"));
    const QString prefix = QLatin1Char('.') + fileName + QLatin1Char('.');
    const QString suffix = QStringLiteral(".tmp");
    if (entry.size() <= prefix.size() + suffix.size() || !entry.startsWith(prefix) || !entry.endsWith(suffix))
        return false;
    return random.match(entry.mid(prefix.size(), entry.size() - prefix.size() - suffix.size())).hasMatch();
}

// Removes a save's folder and the files in it; a folder holding more than files is not ours.
inline void removeSaveFolder(const QByteArray& folder) {
    if (DIR* dir = ::opendir(folder.constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..") continue;
            const QByteArray file = folder + '/' + name;
            ::unlink(file.constData()); // fails for a folder, which stays
        }
        ::closedir(dir);
    }
    ::rmdir(folder.constData());
}

// A private folder of one save beside the target, ".<name>.<random>.tmp" (0700): it holds the
// new file until the rename puts it in place, and libxlsxwriter's own temporary files, which
// would otherwise be left in the system's temporary folder when a save is killed. Removed
// with what is left in it when the save ends.
class TempFile {
public:
    ~TempFile() {
        FFd.Reset();
        if (!FFolder.isEmpty()) removeSaveFolder(QFile::encodeName(FFolder));
    }

    bool create(const QString& target, QString* why) {
        const QFileInfo info(target);
        const QString parent = info.absolutePath();
        XlsxWriter::sweep(target);
        for (int attempt = 0; attempt < 16; ++attempt) {
            const QString candidate = parent + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') +
                                      QString::number(QRandomGenerator::global()->generate64(), 36) +
                                      QStringLiteral(".tmp");
            if (::mkdir(QFile::encodeName(candidate).constData(), 0700) != 0) {
                if (errno == EEXIST) continue;
                *why = QStringLiteral("cannot write in %1: %2").arg(parent, omx::platform::ErrnoText(errno));
                return false;
            }
            FFolder = candidate;
            FPath = FFolder + QStringLiteral("/new.xlsx");
            // 0666 under the umask, as a new file of the user would be.
            FFd.Reset(
                ::open(QFile::encodeName(FPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
            if (!FFd.Valid()) {
                *why = QStringLiteral("cannot write in %1: %2").arg(FFolder, omx::platform::ErrnoText(errno));
                return false;
            }
            struct stat old {};
            if (::stat(QFile::encodeName(target).constData(), &old) == 0)
                (void)::fchmod(FFd.Get(), old.st_mode & 07777); // a rewritten file keeps its mode
            return true;
        }
        *why = QStringLiteral("cannot make a temporary folder in %1").arg(parent);
        return false;
    }

    // Writes the whole of bytes to the new file (a writer that builds the file itself).
    bool writeAll(const QByteArray& bytes, QString* why) {
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t n = ::write(FFd.Get(), bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                *why = QStringLiteral("cannot write %1: %2")
                           .arg(FPath, omx::platform::ErrnoText(n < 0 ? errno : ENOSPC));
                return false;
            }
            done += n;
        }
        return true;
    }

    bool commit(const QString& target, QString* why) {
        // The bytes must be on disk before the name points at them.
        if (::fsync(FFd.Get()) != 0) {
            *why = QStringLiteral("cannot flush %1: %2").arg(FPath, omx::platform::ErrnoText(errno));
            return false;
        }
        // Closed here, not by the owner: a failed close can mean lost bytes.
        if (::close(FFd.Release()) != 0) {
            *why = QStringLiteral("cannot close %1: %2").arg(FPath, omx::platform::ErrnoText(errno));
            return false;
        }
        if (::rename(QFile::encodeName(FPath).constData(), QFile::encodeName(target).constData()) != 0) {
            *why = QStringLiteral("cannot replace %1: %2").arg(target, omx::platform::ErrnoText(errno));
            return false;
        }
        const omx::platform::Fd dir(::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(),
                                           O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.Valid()) (void)::fsync(dir.Get());
        return true;
    }

    // The save's private folder, also libxlsxwriter's temporary folder.
    const QString& folder() const { return FFolder; }
    // The new file in it.
    const QString& path() const { return FPath; }

private:
    QString FFolder;
    QString FPath;
    omx::platform::Fd FFd;
};

inline QString cellName(int row, int col) {
    QString letters;
    for (int c = col + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(row + 1);
}

// libxlsxwriter takes a target with a scheme as it stands and percent-escapes blanks and a few
// other characters, but keeps "%xx" and splits at "#". A file path is therefore escaped for
// "%" and "#" first; its folders are joined with "/", which spreadsheet programs resolve
// against the workbook's folder on every system.
inline QByteArray linkUrl(const XlHyperlink& link) {
    QString url;
    if (link.target.isEmpty()) {
        url = QStringLiteral("internal:") + link.location;
        return url.toUtf8();
    }
    if (XlsxWriter::hasScheme(link.target)) {
        url = link.target;
    } else if (QDir::isAbsolutePath(link.target)) {
        url = QString::fromUtf8(QUrl::fromLocalFile(link.target).toEncoded());
    } else {
        QString path = link.target;
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        while (path.startsWith(QLatin1String("./")))
            path.remove(0, 2);
        path.replace(QLatin1Char('%'), QLatin1String("%25")).replace(QLatin1Char('#'), QLatin1String("%23"));
        url = path;
    }
    if (!link.location.isEmpty()) url += QLatin1Char('#') + link.location;
    return url.toUtf8();
}

// A cell text as libxlsxwriter takes it: cut to the format's length; a text that itself looks
// like the format's character escape ("_x0041_") and a NUL (which a C string cannot carry)
// escaped, so readers get the text back as it was. libxlsxwriter escapes other control characters.
inline QByteArray cellText(const QString& text) {
    static const QRegularExpression literal(QStringLiteral("_(x[0-9A-Fa-f]{4}_)"));
    QString escaped = XlTruncateText(text);
    // Nearly every cell holds neither: it skips the pattern search.
    if (!escaped.contains(QLatin1String("_x")) && !escaped.contains(QChar(0))) return escaped.toUtf8();
    escaped.replace(literal, QStringLiteral("_x005F_\\1")).replace(QChar(0), QLatin1String("_x0000_"));
    return escaped.toUtf8();
}

} // namespace xlsx_shared
