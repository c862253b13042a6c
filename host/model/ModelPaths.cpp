/*
 * Reduces names and extensions to harmless forms, builds paths that stay inside a given folder,
 * and creates or sweeps the working folders. The reducing functions answer unusable input with an
 * empty string, while those that must deliver a path or a folder throw. The sweeps remove only
 * files they can claim first.
 */
#include "ModelPaths.h"

#include "TModelException.h"
#include "XlBook.h"
#include "posix/Leftover.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString WorkDirFailed = QStringLiteral("Create WorkDir FAILED!");

bool IsAsciiAlnum(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

} // namespace

QString SafeExtension(const QString& extension) {
    if (extension.size() < 2 || extension.size() > 11 || extension.at(0) != u'.') return {};
    for (qsizetype i = 1; i < extension.size(); ++i)
        if (!IsAsciiAlnum(extension.at(i))) return {};
    return extension.toLower();
}

QString SafeExtensionOf(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0) return {};
    // "a.tar.gz" gives ".gz"; "a." leaves a lone dot, which is too short and gives "".
    return SafeExtension(fileName.mid(dot));
}

QString SafeFileName(const QString& name) {
    QString base = name;
    const qsizetype cut = std::max(base.lastIndexOf(u'/'), base.lastIndexOf(u'\\'));
    if (cut >= 0) base = base.mid(cut + 1);
    QString clean;
    clean.reserve(base.size());
    for (QChar c : base)
        if (c.unicode() >= 0x20 && c.unicode() != 0x7f) clean += c;
    // Tested after the control characters are gone, since removing one can turn a harmless-looking
    // name into "..".
    if (clean == u"." || clean == u"..") return {};
    return clean;
}

QString PathInFolder(const QString& folder, const QString& name) {
    const QString root = QDir::cleanPath(folder);
    // A name that reduction would change is refused, not silently shortened, so the caller never
    // gets a path to a different file.
    if (root.isEmpty() || name.isEmpty() || name != SafeFileName(name))
        throw TModelException(QStringLiteral("Unsafe file name"));
    const QString path = QDir::cleanPath(root + u'/' + name);
    // The closing slash keeps "/a/bc" from passing as inside "/a/b"; the root "/" already has it.
    const QString prefix = root.endsWith(u'/') ? root : root + u'/';
    if (!path.startsWith(prefix) || path.size() == prefix.size())
        throw TModelException(QStringLiteral("Unsafe file name"));
    return path;
}

QString PrivateTempPath() {
    const QString base = QDir::tempPath();
    if (base.isEmpty()) throw TModelException(WorkDirFailed);
    const QString dir = QDir::cleanPath(base) + QStringLiteral("/omx-") + QString::number(getuid());
    const QByteArray native = QFile::encodeName(dir);
    // An existing entry is no failure yet: the lstat below decides whether it can be used.
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST) throw TModelException(WorkDirFailed);
    struct stat st {};
    // Someone else's folder, or a link planted under our name, is not ours to write into.
    if (lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077) != 0)
        throw TModelException(WorkDirFailed);
    return dir + u'/';
}

void ForceFolder(const QString& folder) {
    if (folder.isEmpty() || !QDir().mkpath(folder)) throw TModelException(WorkDirFailed);
}

void SweepUploadSpools(const QString& folder) {
    const QDir dir(folder);
    const QStringList spools{QLatin1String(UploadSpoolPrefix) + QLatin1Char('*') +
                             QLatin1String(UploadSpoolSuffix)};
    // The spool names start with a dot, so they are listed only with QDir::Hidden.
    for (const QString& spool : dir.entryList(spools, QDir::Files | QDir::Hidden | QDir::System)) {
        // The claim lives until the end of the if statement, so the file is unlinked while still
        // held.
        const QByteArray path = QFile::encodeName(dir.filePath(spool));
        if (const omx::platform::Fd held = omx::platform::ClaimLeftover(path, false); held.Valid())
            ::unlink(path.constData());
    }
}

void SweepTempLeftovers() {
    try {
        SweepUploadSpools(PrivateTempPath());
    } catch (const TModelException&) {
        // No private folder of ours: nothing of ours in it either.
    }
    // Outside the try, so these leftovers are swept even when the private folder is refused.
    XlBook::sweepPartsLeftovers();
}
